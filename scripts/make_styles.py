#!/usr/bin/env python3
"""Writes the five theme style sheets and their small SVG pictures into src/styles/.

The sheets share one template; each theme fills in its colours and a few shapes.
Edit this script and run it again (python3 scripts/make_styles.py) rather than
editing the generated .qss files by hand.
"""
import re
import sys
from pathlib import Path
from string import Template

STYLES = Path(__file__).resolve().parent.parent / "src" / "styles"

TEMPLATE = Template(r"""/* Kalvento theme "${label}". Written by scripts/make_styles.py. */

/* ---- base ---- */
QWidget {
    background-color: ${bg};
    color: ${text};
    selection-background-color: ${sel};
    selection-color: ${sel_text};
}
QMainWindow, QDialog, QWizard, QMessageBox {
    background-color: ${bg};
}
QLabel, QCheckBox, QRadioButton {
    background: transparent;
}
QLabel:disabled, QCheckBox:disabled, QRadioButton:disabled {
    color: ${disabled};
}
QToolTip {
    background-color: ${tip_bg};
    color: ${tip_text};
    border: 1px solid ${tip_border};
    padding: 4px 6px;
}
QFrame[frameShape="4"], QFrame[frameShape="5"] {
    color: ${border};
}
*[subheading="true"] {
    color: ${muted};
}
QLabel[error="true"] {
    color: ${error};
    font-weight: 600;
}
QLineEdit[error="true"], QComboBox[error="true"], QSpinBox[error="true"],
QDoubleSpinBox[error="true"], QPlainTextEdit[error="true"], QTextEdit[error="true"] {
    border: ${bw} solid ${error};
    background-color: ${error_bg};
}

/* ---- menus ---- */
QMenuBar {
    background-color: ${bar};
    border-bottom: 1px solid ${border};
    padding: 1px 2px;
}
QMenuBar::item {
    background: transparent;
    padding: 4px 10px;
    border-radius: ${r_small};
}
QMenuBar::item:selected {
    background-color: ${hover};
}
QMenuBar::item:pressed {
    background-color: ${sel};
    color: ${sel_text};
}
QMenu {
    background-color: ${surface};
    border: 1px solid ${border_strong};
    padding: 4px;
}
QMenu::item {
    padding: 5px 24px 5px 26px;
    border-radius: ${r_small};
}
QMenu::item:selected {
    background-color: ${sel};
    color: ${sel_text};
}
QMenu::item:disabled {
    color: ${disabled};
}
QMenu::separator {
    height: 1px;
    background: ${border};
    margin: 4px 8px;
}

/* ---- tool bars ---- */
QToolBar {
    background: ${bar};
    border: none;
    border-bottom: 1px solid ${border};
    padding: 3px 4px;
    spacing: 3px;
}
QToolBar#main_toolbar {
    background: ${main_toolbar_bg};
    border-bottom: ${bw} solid ${border_strong};
    padding: 4px 6px;
}
QToolBar#sql_toolbar, QToolBar#qbe_toolbar {
    background: ${surface_alt};
}
QToolBar::separator {
    background: ${border};
    width: 1px;
    margin: 4px 5px;
}
QToolButton {
    background: transparent;
    border: ${bw} solid transparent;
    border-radius: ${r};
    padding: 4px 8px;
}
QToolBar#main_toolbar QToolButton {
    color: ${main_toolbar_text};
}
QToolButton:hover {
    background-color: ${hover};
    border-color: ${border};
}
QToolBar#main_toolbar QToolButton:hover {
    background-color: ${main_toolbar_hover};
    border-color: ${main_toolbar_hover};
}
QToolButton:pressed, QToolButton:checked {
    background-color: ${pressed};
    border-color: ${border_strong};
}
QToolButton:disabled {
    color: ${disabled};
}
QToolBar#main_toolbar QToolButton:disabled {
    color: ${main_toolbar_disabled};
}
QToolButton::menu-indicator {
    subcontrol-position: right center;
    subcontrol-origin: padding;
    right: 2px;
}
QToolButton[tabScrollButton="true"] {
    background-color: ${surface};
    border: 1px solid ${border};
    border-radius: ${r_small};
    padding: 2px;
}
QToolButton[tabScrollButton="true"]:hover {
    background-color: ${hover};
    border-color: ${accent};
}
QToolButton#qt_toolbar_ext_button {
    qproperty-icon: url({{STYLES_DIR}}/extension_${glyph}.svg);
    qproperty-iconSize: 8px 12px;
    padding: 0;
    border-width: 1px;
    border-radius: ${r_small};
}
QToolBar#main_toolbar QToolButton#qt_toolbar_ext_button {
    qproperty-icon: url({{STYLES_DIR}}/extension_${main_toolbar_glyph}.svg);
}
QToolBar#main_toolbar QToolButton#qt_toolbar_ext_button:checked {
    background-color: ${main_toolbar_hover};
    border-color: ${main_toolbar_text};
}

/* ---- buttons ---- */
QPushButton {
    background: ${btn_bg};
    color: ${btn_text};
    border: ${bw} solid ${btn_border};
    border-radius: ${r};
    padding: 4px 10px;
    min-height: 20px;
}
QPushButton:hover {
    background: ${btn_hover};
    border-color: ${accent};
}
QPushButton:pressed {
    background: ${btn_pressed};
}
QPushButton:focus {
    border-color: ${focus};
}
QPushButton:default {
    border-color: ${accent};
}
QPushButton:disabled {
    background: ${disabled_bg};
    color: ${disabled};
    border-color: ${border};
}
QPushButton[flat="true"], QPushButton[class="flat"] {
    background: transparent;
    color: ${link};
    border: ${bw} solid transparent;
}
QPushButton[flat="true"]:hover, QPushButton[class="flat"]:hover {
    background: ${hover};
    border-color: ${border};
}
QPushButton[flat="true"]:pressed, QPushButton[class="flat"]:pressed {
    background: ${pressed};
}
QPushButton[flat="true"]:focus, QPushButton[class="flat"]:focus {
    border-color: ${focus};
}
QPushButton[flat="true"]:disabled, QPushButton[class="flat"]:disabled {
    background: transparent;
    color: ${disabled};
}

/* ---- input fields ---- */
QLineEdit, QSpinBox, QDoubleSpinBox, QDateEdit, QComboBox {
    background-color: ${input_bg};
    color: ${text};
    border: ${bw} solid ${input_border};
    border-radius: ${r_small};
    padding: 3px 6px;
    min-height: 18px;
}
QPlainTextEdit, QTextEdit {
    background-color: ${input_bg};
    color: ${text};
    border: ${bw} solid ${input_border};
    border-radius: ${r_small};
}
QLineEdit:focus, QSpinBox:focus, QDoubleSpinBox:focus, QDateEdit:focus, QComboBox:focus,
QPlainTextEdit:focus, QTextEdit:focus {
    border-color: ${focus};
}
QLineEdit:disabled, QSpinBox:disabled, QDoubleSpinBox:disabled, QDateEdit:disabled,
QComboBox:disabled, QPlainTextEdit:disabled, QTextEdit:disabled {
    background-color: ${disabled_bg};
    color: ${disabled};
}
QLineEdit:read-only {
    background-color: ${surface_alt};
}
QComboBox::drop-down {
    subcontrol-origin: padding;
    subcontrol-position: center right;
    width: 20px;
    border: none;
}
QComboBox::down-arrow {
    image: url({{STYLES_DIR}}/arrow_down_${glyph}.svg);
    width: 10px;
    height: 10px;
}
QComboBox QAbstractItemView {
    background-color: ${surface};
    color: ${text};
    border: 1px solid ${border_strong};
    selection-background-color: ${sel};
    selection-color: ${sel_text};
    outline: none;
}
QSpinBox, QDoubleSpinBox, QDateEdit {
    padding-right: 18px;
}
QSpinBox::up-button, QDoubleSpinBox::up-button, QDateEdit::up-button {
    subcontrol-origin: border;
    subcontrol-position: top right;
    width: 16px;
    border: none;
    border-left: 1px solid ${input_border};
}
QSpinBox::down-button, QDoubleSpinBox::down-button, QDateEdit::down-button {
    subcontrol-origin: border;
    subcontrol-position: bottom right;
    width: 16px;
    border: none;
    border-left: 1px solid ${input_border};
}
QSpinBox::up-button:hover, QDoubleSpinBox::up-button:hover, QDateEdit::up-button:hover,
QSpinBox::down-button:hover, QDoubleSpinBox::down-button:hover, QDateEdit::down-button:hover {
    background-color: ${hover};
}
QSpinBox::up-arrow, QDoubleSpinBox::up-arrow, QDateEdit::up-arrow {
    image: url({{STYLES_DIR}}/arrow_up_${glyph}.svg);
    width: 8px;
    height: 8px;
}
QSpinBox::down-arrow, QDoubleSpinBox::down-arrow, QDateEdit::down-arrow {
    image: url({{STYLES_DIR}}/arrow_down_${glyph}.svg);
    width: 8px;
    height: 8px;
}
QCheckBox, QRadioButton {
    spacing: 6px;
}
QCheckBox::indicator, QTreeView::indicator, QTableView::indicator, QListView::indicator {
    width: 13px;
    height: 13px;
    border: ${bw} solid ${input_border};
    border-radius: 3px;
    background-color: ${input_bg};
}
QCheckBox::indicator:hover {
    border-color: ${accent};
}
QCheckBox::indicator:checked, QTreeView::indicator:checked, QTableView::indicator:checked,
QListView::indicator:checked {
    background-color: ${accent};
    border-color: ${accent};
    image: url({{STYLES_DIR}}/check_${check_glyph}.svg);
}
QCheckBox::indicator:disabled {
    background-color: ${disabled_bg};
    border-color: ${border};
}
QRadioButton::indicator {
    width: 13px;
    height: 13px;
    border: ${bw} solid ${input_border};
    border-radius: 7px;
    background-color: ${input_bg};
}
QRadioButton::indicator:hover {
    border-color: ${accent};
}
QRadioButton::indicator:checked {
    border-color: ${accent};
    background-color: qradialgradient(cx: 0.5, cy: 0.5, radius: 0.5, fx: 0.5, fy: 0.5,
        stop: 0 ${accent}, stop: 0.5 ${accent}, stop: 0.6 ${input_bg}, stop: 1 ${input_bg});
}
QGroupBox {
    border: 1px solid ${border};
    border-radius: ${r};
    margin-top: 14px;
    padding: 8px 6px 6px 6px;
}
QGroupBox::title {
    subcontrol-origin: margin;
    subcontrol-position: top left;
    left: 10px;
    padding: 0 4px;
    color: ${muted};
    font-weight: 600;
}

/* ---- grids, trees and lists ---- */
QTableView, QTreeView, QListView, QTextBrowser, QGraphicsView {
    background-color: ${surface};
    alternate-background-color: ${alt_row};
    color: ${text};
    border: 1px solid ${border};
    gridline-color: ${grid};
    selection-background-color: ${sel};
    selection-color: ${sel_text};
}
QTableView:focus, QTreeView:focus, QListView:focus {
    border-color: ${focus};
}
QTreeView::item, QListView::item {
    padding: 3px 2px;
}
QTreeView::item:hover, QListView::item:hover {
    background-color: ${hover};
}
QTreeView::item:selected, QListView::item:selected {
    background-color: ${sel};
    color: ${sel_text};
}
QHeaderView {
    background-color: ${header_bg};
}
QHeaderView::section {
    background-color: ${header_bg};
    color: ${header_text};
    border: none;
    border-right: 1px solid ${grid};
    border-bottom: ${bw} solid ${border_strong};
    padding: 4px 4px;
}
QHeaderView::section:hover {
    background-color: ${header_hover};
}
QHeaderView::section:vertical {
    padding: 0 6px;
    border-right: ${bw} solid ${border_strong};
    border-bottom: 1px solid ${grid};
}
QTableCornerButton::section {
    background-color: ${header_bg};
    border: none;
    border-right: 1px solid ${grid};
    border-bottom: ${bw} solid ${border_strong};
}

/* ---- tabs ---- */
QTabBar {
    qproperty-drawBase: 0;
}
QTabWidget::pane {
    border: 1px solid ${border};
    background-color: ${surface};
    top: -1px;
}
QTabBar::tab {
    background-color: ${tab_bg};
    color: ${muted};
    border: 1px solid ${border};
    border-bottom: none;
    padding: 6px 12px;
    margin-right: 2px;
    border-top-left-radius: ${r_small};
    border-top-right-radius: ${r_small};
}
QTabBar::tab:selected {
    background-color: ${surface};
    color: ${text};
    border-top: ${tab_line} solid ${accent};
}
QTabBar::tab:hover:!selected {
    background-color: ${hover};
    color: ${text};
}
QTabBar::close-button {
    image: url({{STYLES_DIR}}/close_${glyph}.svg);
    subcontrol-position: right;
    border-radius: ${r_small};
    margin: 2px;
    padding: 1px;
}
QTabBar::close-button:hover {
    background-color: ${close_hover};
}

/* ---- status bar, scroll bars, splitters, progress ---- */
QStatusBar {
    background-color: ${bar};
    color: ${muted};
    border-top: 1px solid ${border};
}
QStatusBar::item {
    border: none;
}
QStatusBar QLabel {
    color: ${muted};
    padding: 0 6px;
}
QScrollBar:vertical {
    background: ${scroll_bg};
    width: 12px;
    margin: 0;
    border: none;
}
QScrollBar:horizontal {
    background: ${scroll_bg};
    height: 12px;
    margin: 0;
    border: none;
}
QScrollBar::handle:vertical {
    background: ${scroll_handle};
    min-height: 24px;
    border-radius: 4px;
    margin: 2px;
}
QScrollBar::handle:horizontal {
    background: ${scroll_handle};
    min-width: 24px;
    border-radius: 4px;
    margin: 2px;
}
QScrollBar::handle:hover {
    background: ${scroll_hover};
}
QScrollBar::add-line, QScrollBar::sub-line {
    width: 0;
    height: 0;
    border: none;
    background: none;
}
QScrollBar::add-page, QScrollBar::sub-page {
    background: none;
}
QSplitter::handle {
    background-color: ${bg};
}
QSplitter::handle:hover {
    background-color: ${accent};
}
QProgressBar {
    background-color: ${input_bg};
    border: ${bw} solid ${input_border};
    border-radius: ${r_small};
    text-align: center;
    min-height: 16px;
}
QProgressBar::chunk {
    background: ${accent_fill};
    border-radius: ${r_small};
}

/* ---- start page and sidebar ---- */
QLabel#welcome_title {
    background: transparent;
}
QWidget#sidebar {
    background-color: ${sidebar_bg};
}
QLabel#sidebar_header {
    background: ${sidebar_header_bg};
    color: ${sidebar_header_text};
    font-weight: 700;
    padding: 7px 10px;
    border-bottom: ${bw} solid ${border_strong};
}
QWidget#sidebar QTreeView, QWidget#sidebar QTreeWidget {
    background-color: ${sidebar_bg};
    border: none;
    border-right: 1px solid ${border};
}

/* ---- query designer ---- */
QWidget#qbe_bottom_bar {
    background-color: ${bar};
    border-top: 1px solid ${border};
}
QScrollArea#qbe_canvas_scroll {
    background-color: ${canvas_bg};
    border: 1px solid ${border};
}
QWidget#qbe_canvas {
    background-color: ${canvas_bg};
}
QFrame#qbe_table_box, QWidget#qbe_table_box {
    background-color: ${surface};
    border: ${bw} solid ${border_strong};
    border-radius: ${r};
}
*[qbeSourceType="table"] {
    border-color: ${accent};
}
*[qbeSourceType="view"] {
    border-color: ${view_accent};
}
QLabel[qbeTableLabel="true"] {
    background: ${accent_fill};
    color: ${on_accent};
    font-weight: 700;
    padding: 4px 8px;
    border-top-left-radius: ${r};
    border-top-right-radius: ${r};
}
*[qbeSourceType="view"] QLabel[qbeTableLabel="true"] {
    background: ${view_accent};
}
QListWidget#qbe_field_list, QListView#qbe_field_list {
    background-color: ${surface};
    border: none;
}
QPushButton#btn_qbe_help {
    color: ${link};
    font-weight: 700;
}
*[qbeViewTab="true"] {
    background: transparent;
    color: ${muted};
    border: none;
    border-bottom: ${tab_line} solid transparent;
    border-radius: 0;
    padding: 5px 12px;
}
*[qbeViewTab="true"]:hover {
    color: ${text};
    background: ${hover};
}
*[qbeViewTab="true"]:checked {
    color: ${accent};
    border-bottom-color: ${accent};
    font-weight: 600;
}
QLabel[qbeStatus="true"] {
    color: ${muted};
    padding: 2px 6px;
}
QLabel[qbeHint="true"] {
    color: ${muted};
    font-style: italic;
}
QPlainTextEdit#qbe_sql_view {
    background-color: ${code_bg};
    color: ${code_text};
    border-left: 3px solid ${code_line};
    padding-left: 4px;
}
QWidget#qbe_result_header {
    background: ${result_bar_bg};
    border-top: 1px solid ${result_bar_border};
    border-bottom: 1px solid ${result_bar_border};
}
QLabel#qbe_result_label {
    color: ${result_bar_text};
    font-weight: bold;
    font-size: 11px;
}
QWidget#qbe_verbal_header {
    background: ${verbal_bar_bg};
    border-top: 1px solid ${verbal_bar_border};
    border-bottom: 1px solid ${verbal_bar_border};
}
QLabel#qbe_verbal_title {
    color: ${verbal_title};
    font-weight: bold;
    font-size: 11px;
}
QLabel#qbe_verbal_hint {
    color: ${verbal_hint};
    font-size: 10px;
}
QPlainTextEdit#qbe_verbal_view {
    background-color: ${verbal_bg};
    color: ${verbal_text};
    border: none;
    padding: 12px;
    font-size: 13px;
}

/* ---- import wizard and help window ---- */
QWidget#wizard_header {
    background: ${strip_bg};
    border-bottom: ${bw} solid ${border_strong};
}
QWidget#wizard_header QLabel {
    color: ${strip_text};
}
QWidget#import_nav_bar {
    background-color: ${bar};
    border-top: 1px solid ${border};
}
QWidget#help_search_bar {
    background-color: ${bar};
    border-bottom: 1px solid ${border};
}
QWidget#help_footer_bar {
    background-color: ${bar};
    border-top: 1px solid ${border};
}
${extra}""")

# Shared shape defaults; themes override what they change.
SHAPE = {"bw": "1px", "r": "6px", "r_small": "4px", "tab_line": "2px", "extra": ""}


def theme(**values):
    """A theme's values: the shared shapes, then the theme's own; derived defaults last."""
    result = dict(SHAPE, **values)
    result.setdefault("main_toolbar_disabled", result["disabled"])
    result.setdefault("main_toolbar_glyph", result["glyph"])
    result.setdefault("close_hover", result["error_bg"])
    # The designer's SQL, result and description pages.
    result.setdefault("code_bg", result["input_bg"])
    result.setdefault("code_text", result["text"])
    result.setdefault("code_line", result["accent"])
    result.setdefault("result_bar_bg", result["bar"])
    result.setdefault("result_bar_border", result["border"])
    result.setdefault("result_bar_text", result["link"])
    result.setdefault("verbal_bar_bg", result["bar"])
    result.setdefault("verbal_bar_border", result["border"])
    result.setdefault("verbal_title", result["link"])
    result.setdefault("verbal_hint", result["muted"])
    result.setdefault("verbal_bg", result["surface"])
    result.setdefault("verbal_text", result["text"])
    return result

THEMES = {
    "light.qss": theme(
        label="Standard", glyph="ink", check_glyph="white",
        bg="#F0F2F5", surface="#FFFFFF", surface_alt="#F7F9FB", text="#1F2933", muted="#5F6B7A",
        disabled="#9AA5B1", disabled_bg="#EEF1F4", border="#D3DAE2", border_strong="#B8C2CC",
        accent="#1565C0", accent_fill="#1565C0", on_accent="#FFFFFF", view_accent="#00897B",
        focus="#1E88E5", link="#1565C0", sel="#CFE3FA", sel_text="#0B2545", hover="#E3ECF7",
        pressed="#C9DBF2", bar="#F7F9FB", main_toolbar_bg="#FFFFFF", main_toolbar_text="#1F2933",
        main_toolbar_hover="#E3ECF7", btn_bg="#FFFFFF", btn_text="#1F2933", btn_border="#B8C2CC",
        btn_hover="#EEF4FB", btn_pressed="#DCE8F6", input_bg="#FFFFFF", input_border="#B8C2CC",
        alt_row="#F6F8FA", grid="#E1E6EB", header_bg="#E9EEF3", header_text="#33404D",
        header_hover="#DDE5EE", tab_bg="#E4E9EF", scroll_bg="#F0F2F5", scroll_handle="#C3CCD5",
        scroll_hover="#A5B1BD", tip_bg="#263238", tip_text="#FFFFFF", tip_border="#263238",
        error="#C62828", error_bg="#FDECEA", sidebar_bg="#FAFBFC", sidebar_header_bg="#E9EEF3",
        sidebar_header_text="#33404D", canvas_bg="#F4F6F9", strip_bg="#1565C0", strip_text="#FFFFFF",
        code_bg="#FAFAFA", code_text="#263238", code_line="#FF9800",
        result_bar_bg="#E8EAF6", result_bar_border="#C5CAE9", result_bar_text="#3949AB",
        verbal_bar_bg="#E8F5E9", verbal_bar_border="#A5D6A7", verbal_title="#2E7D32", verbal_hint="#81C784",
        verbal_bg="#F9FBE7", verbal_text="#1B5E20",
    ),
    "dark.qss": theme(
        label="Dunkel", glyph="pale", check_glyph="dark",
        bg="#1A1A2E", surface="#222240", surface_alt="#26264A", text="#E6E6F0", muted="#A3A6C2",
        disabled="#6B6E8A", disabled_bg="#24243C", border="#36365C", border_strong="#4A4A78",
        accent="#8AA4FF", accent_fill="#4263EB", on_accent="#FFFFFF", view_accent="#3FB8A8",
        focus="#8AA4FF", link="#9DB4FF", sel="#3D4A8A", sel_text="#FFFFFF", hover="#2E2E55",
        pressed="#3A3A6A", bar="#1F1F38", main_toolbar_bg="#16162A", main_toolbar_text="#E6E6F0",
        main_toolbar_hover="#2E2E55", btn_bg="#2A2A4C", btn_text="#E6E6F0", btn_border="#4A4A78",
        btn_hover="#34345E", btn_pressed="#3D3D6E", input_bg="#191930", input_border="#4A4A78",
        alt_row="#262646", grid="#31315A", header_bg="#2A2A4C", header_text="#D6D8EE",
        header_hover="#34345E", tab_bg="#1F1F38", scroll_bg="#1A1A2E", scroll_handle="#44447A",
        scroll_hover="#5A5A96", tip_bg="#E6E6F0", tip_text="#1A1A2E", tip_border="#8AA4FF",
        error="#FF7B7B", error_bg="#3A1E2A", sidebar_bg="#1D1D34", sidebar_header_bg="#26264A",
        sidebar_header_text="#D6D8EE", canvas_bg="#1C1C32", strip_bg="#2A2A5A", strip_text="#FFFFFF",
    ),
    "contrast.qss": theme(
        label="Kontrast", glyph="black", check_glyph="white",
        bw="2px", r="3px", r_small="2px", tab_line="4px",
        bg="#FFFDF5", surface="#FFFFFF", surface_alt="#FFFDF5", text="#000000", muted="#1A1A1A",
        disabled="#595959", disabled_bg="#EDEDED", border="#000000", border_strong="#000000",
        accent="#0033CC", accent_fill="#0033CC", on_accent="#FFFFFF", view_accent="#006644",
        focus="#0033CC", link="#0033CC", sel="#FFD60A", sel_text="#000000", hover="#FFF0A8",
        pressed="#FFD60A", bar="#FFFDF5", main_toolbar_bg="#FFFFFF", main_toolbar_text="#000000",
        main_toolbar_hover="#FFF0A8", btn_bg="#FFFFFF", btn_text="#000000", btn_border="#000000",
        btn_hover="#FFF0A8", btn_pressed="#FFD60A", input_bg="#FFFFFF", input_border="#000000",
        alt_row="#F2F2F2", grid="#7A7A7A", header_bg="#000000", header_text="#FFFFFF",
        header_hover="#262626", tab_bg="#EDEDED", scroll_bg="#EDEDED", scroll_handle="#000000",
        scroll_hover="#0033CC", tip_bg="#000000", tip_text="#FFFFFF", tip_border="#FFD60A",
        error="#B00020", error_bg="#FFE5E9", sidebar_bg="#FFFFFF", sidebar_header_bg="#000000",
        sidebar_header_text="#FFFFFF", canvas_bg="#FFFDF5", strip_bg="#000000", strip_text="#FFFFFF",
        extra="""/* ---- stronger focus and bolder text for legibility ---- */
QPushButton:focus, QToolButton:focus, QLineEdit:focus, QComboBox:focus,
QSpinBox:focus, QDoubleSpinBox:focus, QPlainTextEdit:focus, QTextEdit:focus {
    border: 3px solid #0033CC;
}
QTabBar::tab:selected, QMenuBar::item:selected, QMenu::item:selected {
    font-weight: 700;
}
QPushButton[flat="true"], QPushButton[class="flat"] {
    text-decoration: underline;
}
/* a disabled flat button is no link */
QPushButton[flat="true"]:disabled, QPushButton[class="flat"]:disabled {
    text-decoration: none;
}
""",
    ),
    "fancy.qss": theme(
        label="Fancy", glyph="plum", check_glyph="white",
        r="10px", r_small="7px", tab_line="3px",
        bg="#FFF7ED", surface="#FFFFFF", surface_alt="#FFF1E6", text="#3B2A36", muted="#7A5868",
        disabled="#B8A3AD", disabled_bg="#F7EEE8", border="#F5D6C6", border_strong="#EDB9A6",
        accent="#DB2777", accent_fill="qlineargradient(x1: 0, y1: 0, x2: 1, y2: 0, stop: 0 #C2410C, stop: 1 #BE185D)",
        on_accent="#FFFFFF", view_accent="#7C3AED", focus="#DB2777", link="#A21CAF",
        sel="#FBCFE8", sel_text="#3B0A24", hover="#FFE4D6", pressed="#FBCFE8", bar="#FFF1E6",
        main_toolbar_bg="qlineargradient(x1: 0, y1: 0, x2: 1, y2: 0, stop: 0 #C2410C, stop: 0.5 #BE185D, stop: 1 #6D28D9)",
        main_toolbar_text="#FFFFFF", main_toolbar_hover="rgba(255, 255, 255, 50)",
        main_toolbar_disabled="rgba(255, 255, 255, 130)",
        main_toolbar_glyph="white",
        btn_bg="qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #FFFFFF, stop: 1 #FFEDE3)",
        btn_text="#3B2A36", btn_border="#EDB9A6",
        btn_hover="qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #FFF7F2, stop: 1 #FFD9C7)",
        btn_pressed="#FBCFE8", input_bg="#FFFFFF", input_border="#EDB9A6", alt_row="#FFF8F3",
        grid="#F8E1D6", header_bg="#FFE8DA", header_text="#7A2E4F", header_hover="#FFD9C7",
        tab_bg="#FFEADF", scroll_bg="#FFF7ED", scroll_handle="#F5C2AE", scroll_hover="#EC9A83",
        tip_bg="#4C1D3D", tip_text="#FFFFFF", tip_border="#DB2777", error="#BE123C", error_bg="#FFE4E6",
        sidebar_bg="#FFFBF7",
        sidebar_header_bg="qlineargradient(x1: 0, y1: 0, x2: 1, y2: 0, stop: 0 #FFE8DA, stop: 1 #FCE7F3)",
        sidebar_header_text="#7A2E4F", canvas_bg="#FFF9F4",
        strip_bg="qlineargradient(x1: 0, y1: 0, x2: 1, y2: 0, stop: 0 #C2410C, stop: 1 #BE185D)",
        strip_text="#FFFFFF",
    ),
    "forge.qss": theme(
        label="Forge", glyph="ember", check_glyph="dark",
        r="4px", r_small="3px",
        bg="#1C1917", surface="#24201D", surface_alt="#2A2522", text="#F5F5F4", muted="#A8A29E",
        disabled="#6B6560", disabled_bg="#262220", border="#3A3431", border_strong="#57504B",
        accent="#F97316", accent_fill="qlineargradient(x1: 0, y1: 0, x2: 1, y2: 0, stop: 0 #EA580C, stop: 1 #F59E0B)",
        on_accent="#1C1917", view_accent="#14B8A6", focus="#FB923C", link="#FDBA74",
        sel="#7C2D12", sel_text="#FFF7ED", hover="#332C28", pressed="#45302A", bar="#201C1A",
        main_toolbar_bg="qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #292524, stop: 1 #1C1917)",
        main_toolbar_text="#F5F5F4", main_toolbar_hover="#3B302B",
        btn_bg="#2E2825", btn_text="#F5F5F4", btn_border="#57504B", btn_hover="#3B302B",
        btn_pressed="#4A2F22", input_bg="#171412", input_border="#57504B", alt_row="#2A2522",
        grid="#3A3431", header_bg="#2E2825", header_text="#FED7AA", header_hover="#3B302B",
        tab_bg="#201C1A", scroll_bg="#1C1917", scroll_handle="#57504B", scroll_hover="#F97316",
        tip_bg="#FFF7ED", tip_text="#1C1917", tip_border="#F97316", error="#F87171", error_bg="#3B1D1A",
        sidebar_bg="#201C1A", sidebar_header_bg="#2E2825", sidebar_header_text="#FED7AA",
        canvas_bg="#1F1B19",
        strip_bg="qlineargradient(x1: 0, y1: 0, x2: 1, y2: 0, stop: 0 #7C2D12, stop: 1 #C2410C)",
        strip_text="#FFF7ED",
    ),
}

# Arrow and check-mark colours by glyph name.
GLYPHS = {"ink": "#37474F", "pale": "#D6D8EE", "black": "#000000", "white": "#FFFFFF",
          "plum": "#9D2A5C", "ember": "#FDBA74", "dark": "#1A1A2E"}

ARROW_DOWN = ('<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10" viewBox="0 0 10 10">'
              '<path d="M1 3 L5 7 L9 3" fill="none" stroke="{c}" stroke-width="1.8" '
              'stroke-linecap="round" stroke-linejoin="round"/></svg>\n')
ARROW_UP = ('<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10" viewBox="0 0 10 10">'
            '<path d="M1 7 L5 3 L9 7" fill="none" stroke="{c}" stroke-width="1.8" '
            'stroke-linecap="round" stroke-linejoin="round"/></svg>\n')
CLOSE = ('<svg xmlns="http://www.w3.org/2000/svg" width="12" height="12" viewBox="0 0 12 12">'
         '<path d="M3 3 L9 9 M9 3 L3 9" fill="none" stroke="{c}" stroke-width="1.6" '
         'stroke-linecap="round"/></svg>\n')
# The "»" of a tool bar that has more buttons than room: 8 × 12 to fit its narrow button.
EXTENSION = ('<svg xmlns="http://www.w3.org/2000/svg" width="8" height="12" viewBox="0 0 8 12">'
             '<path d="M1 3 L3.5 6 L1 9 M4.5 3 L7 6 L4.5 9" fill="none" stroke="{c}" stroke-width="1.5" '
             'stroke-linecap="round" stroke-linejoin="round"/></svg>\n')
CHECK = ('<svg xmlns="http://www.w3.org/2000/svg" width="12" height="12" viewBox="0 0 12 12">'
         '<path d="M2.5 6.2 L5 8.7 L9.6 3.4" fill="none" stroke="{c}" stroke-width="2" '
         'stroke-linecap="round" stroke-linejoin="round"/></svg>\n')


# Text colour on background colour that must reach 4.5:1 in every theme (every stop of a
# gradient counts; disabled texts are left out).
CONTRAST_PAIRS = [
    ("text", "bg"), ("text", "bar"), ("text", "surface"), ("text", "alt_row"), ("text", "input_bg"),
    ("muted", "bg"), ("muted", "bar"), ("muted", "surface"), ("link", "bg"), ("link", "bar"), ("link", "surface"),
    ("main_toolbar_text", "main_toolbar_bg"), ("header_text", "header_bg"), ("btn_text", "btn_bg"),
    ("sel_text", "sel"), ("tip_text", "tip_bg"), ("strip_text", "strip_bg"), ("on_accent", "accent_fill"),
    ("sidebar_header_text", "sidebar_header_bg"), ("error", "bg"), ("error", "error_bg"),
    ("code_text", "code_bg"), ("result_bar_text", "result_bar_bg"), ("verbal_title", "verbal_bar_bg"),
    ("verbal_text", "verbal_bg"),
]
MIN_CONTRAST = 4.5


def colour_stops(value):
    """The #RRGGBB colours of a plain colour or a gradient."""
    return re.findall(r"#[0-9A-Fa-f]{6}", value)


def luminance(colour):
    def channel(c):
        c /= 255
        return c / 12.92 if c <= 0.03928 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (int(colour[i:i + 2], 16) for i in (1, 3, 5))
    return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b)


def contrast(a, b):
    la, lb = sorted((luminance(a), luminance(b)), reverse=True)
    return (la + 0.05) / (lb + 0.05)


def contrast_failures():
    failures = []
    for file_name, values in THEMES.items():
        for fg, bg in CONTRAST_PAIRS:
            ratios = [contrast(f, b) for f in colour_stops(values[fg]) for b in colour_stops(values[bg])]
            if ratios and min(ratios) < MIN_CONTRAST:
                failures.append(f"{file_name}: {fg} on {bg} {min(ratios):.2f}:1")
    return failures


def table_failures():
    """The program's theme table repeats each theme's background and link colour (the
    palette takes them: no style sheet colours links); they must be the sheets' own."""
    text = (STYLES / "theme_manager.cpp").read_text(encoding="utf-8")
    failures = []
    for file_name, values in THEMES.items():
        row = re.search(r'QStringLiteral\("%s"\)[^}]*\}' % re.escape(file_name), text)
        found = re.findall(r"QColor\(0x(..), 0x(..), 0x(..)\)", row.group(0)) if row else []
        colours = ["#" + "".join(c).upper() for c in found]
        if colours != [values["bg"].upper(), values["link"].upper()]:
            failures.append(f"theme_manager.cpp: {file_name} has {colours}, the sheet bg {values['bg']} "
                            f"and link {values['link']}")
    return failures


def outputs():
    """Every file the script writes: name → text."""
    files = {}
    used_arrows, used_checks = set(), set()
    for file_name, values in THEMES.items():
        files[file_name] = TEMPLATE.substitute(values)
        used_arrows.add(values["glyph"])
        used_checks.add(values["check_glyph"])
    for g in sorted(used_arrows):
        files[f"arrow_down_{g}.svg"] = ARROW_DOWN.format(c=GLYPHS[g])
        files[f"arrow_up_{g}.svg"] = ARROW_UP.format(c=GLYPHS[g])
    for g in sorted({values["glyph"] for values in THEMES.values()}):
        files[f"close_{g}.svg"] = CLOSE.format(c=GLYPHS[g])
    for g in sorted({values[k] for values in THEMES.values() for k in ("glyph", "main_toolbar_glyph")}):
        files[f"extension_{g}.svg"] = EXTENSION.format(c=GLYPHS[g])
    for g in sorted(used_checks):
        files[f"check_{g}.svg"] = CHECK.format(c=GLYPHS[g])
    return files


def main():
    """Writes the files; with --check only tells whether the files and the contrasts are right."""
    failures = contrast_failures() + table_failures()
    if "--check" in sys.argv[1:]:
        for name, text in outputs().items():
            path = STYLES / name
            if not path.exists() or path.read_text(encoding="utf-8") != text:
                failures.append(f"{name} differs from what scripts/make_styles.py writes")
        for f in failures:
            print(f, file=sys.stderr)
        sys.exit(1 if failures else 0)
    if failures:
        sys.exit("too little contrast:\n" + "\n".join(failures))
    for name, text in outputs().items():
        (STYLES / name).write_text(text, encoding="utf-8")


if __name__ == "__main__":
    main()
