/*
 * Builds the SQL editor view's widgets: a toolbar, then a vertical splitter with the editor area
 * above the output tabs, then a bottom status bar. `_build_ui` calls the section builders in
 * order, and each builder stores its widgets in members that the view's other methods use later.
 * Buttons are wired to the view's handlers. The result grid's header clicks drive sorting through
 * `_sort_section` and `_sort_order`. `_apply_bar_styles` colours the bars for the theme's light or
 * dark palette, so it needs the toolbar, result header and bottom bar to exist already.
 */
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/common/font_utils.h"
#include "styles/theme_manager.h"
#include "ui/sql_editor/chart_view.h"
#include "ui/sql_editor/sql_editor.h"
#include "ui/sql_editor/sql_runtime.h"
#include "ui/sql_editor/sql_widgets.h"

namespace {

// Shared tooltip of the four result buttons (CSV, Excel, chart, table) while they are disabled
// because no result is loaded yet.
const QString NOT_RUN_TOOLTIP = QStringLiteral("Bitte zuerst eine Abfrage ausführen");

// Creates a button parented to `parent` with an icon from the parent's style and appends it to
// `layout`. With `flat` set (the default), it gets the dynamic property class=flat that style
// sheets can select on; only the run button passes false and keeps the normal look.
QPushButton* toolbar_button(QWidget* parent, QLayout* layout, const QString& text, const QString& tooltip,
                            QStyle::StandardPixmap icon, bool flat = true)
{
    auto* button = new QPushButton(parent->style()->standardIcon(icon), text, parent);
    button->setToolTip(tooltip);
    if (flat) button->setProperty("class", QStringLiteral("flat"));
    button->setCursor(Qt::PointingHandCursor);
    layout->addWidget(button);
    return button;
}

// The " | " divider between toolbar groups, in a fixed grey that does not follow the theme.
QLabel* separator_label(QWidget* parent)
{
    auto* label = new QLabel(QStringLiteral(" | "), parent);
    label->setObjectName(QStringLiteral("sql_separator"));
    label->setStyleSheet(QStringLiteral("color: #BDBDBD; background: transparent;"));
    return label;
}

}  // namespace

// Order matters: `_build_toolbar`, `_build_editor_area` and the panel builders create the members
// that the later steps use. `_apply_bar_styles` must come last because it styles `_toolbar`,
// `_result_header`, `_lbl_result_title`, `_bottom_bar`, `_lbl_status` and `_lbl_shortcut`.
void SqlEditorView::_build_ui()
{
    auto* layout = new QVBoxLayout(this);
    // Zero margins and spacing let the toolbar, splitter and bottom bar meet the window edges and
    // each other without gaps.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(_build_toolbar());

    _splitter = new QSplitter(Qt::Vertical, this);
    _splitter->setObjectName(QStringLiteral("sql_splitter"));
    _splitter->addWidget(_build_editor_area());

    _output_tabs = new QTabWidget(_splitter);
    _output_tabs->setObjectName(QStringLiteral("sql_output_tabs"));
    _output_tabs->setUsesScrollButtons(true);
    // Tab indices are fixed by this order: 0 results, 1 chart, 2 Python, 3 script log, which is
    // added below.
    _output_tabs->addTab(_build_result_panel(), QStringLiteral("Ergebnis"));
    _output_tabs->addTab(_build_chart_panel(), QStringLiteral("Diagramm"));
    _output_tabs->addTab(_build_python_panel(), QStringLiteral("Python"));
    // The script log starts with no rows and has four columns: number, status, statement and
    // result.
    _script_log_table = new QTableWidget(0, 4, _output_tabs);
    _script_log_table->setObjectName(QStringLiteral("sql_script_log"));
    _script_log_table->setHorizontalHeaderLabels(
        {QStringLiteral("Nr."), QStringLiteral("Status"), QStringLiteral("Anweisung"), QStringLiteral("Ergebnis")});
    _script_log_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _script_log_table->setAlternatingRowColors(true);
    _script_log_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Number and status shrink to their contents, while statement and result share the remaining
    // width equally.
    _script_log_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    _script_log_table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    _script_log_table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    _script_log_table->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
    _output_tabs->addTab(_script_log_table, QStringLiteral("Skriptprotokoll"));
    // Only tab 0 (results) is visible at first; with four tabs, indices 1 to 3 start hidden.
    for (int i = 1; i < _output_tabs->count(); ++i) _output_tabs->setTabVisible(i, false);
    _splitter->addWidget(_output_tabs);
    // Equal stretch factors and the 500/500 start sizes split the height evenly between editor and
    // output. Splitter sizes act as proportions, so a 700-pixel splitter gives about 350 each.
    _splitter->setStretchFactor(0, 1);
    _splitter->setStretchFactor(1, 1);
    _splitter->setSizes({500, 500});
    // Each switch of output tab lets `_apply_splitter_sizes` set the split again.
    connect(_output_tabs, &QTabWidget::currentChanged, this, [this] { _apply_splitter_sizes(); });
    // Stretch 1 gives the splitter all extra height, while the toolbar and bottom bar keep their
    // preferred height.
    layout->addWidget(_splitter, 1);

    layout->addWidget(_build_bottom_bar());
    _apply_bar_styles();
    setFocusProxy(_editor);  // the view's focus is the editor's
}

// Lays out run, script and save; a divider; CSV, Excel and chart; a divider; the table button. A
// stretch then pushes Clear to the right edge.
QWidget* SqlEditorView::_build_toolbar()
{
    _toolbar = new QWidget(this);
    _toolbar->setObjectName(QStringLiteral("sql_toolbar"));
    // A plain `QWidget` paints a style-sheet background only with `WA_StyledBackground`; without
    // it the colours from `_apply_bar_styles` would not show.
    _toolbar->setAttribute(Qt::WA_StyledBackground, true);
    auto* row = new QHBoxLayout(_toolbar);
    row->setContentsMargins(8, 5, 8, 5);
    row->setSpacing(4);

    _btn_run = toolbar_button(_toolbar, row, QStringLiteral("  Ausführen"),
                              QStringLiteral("Markierten Text oder gesamte Abfrage ausführen (Strg+Enter)"),
                              QStyle::SP_MediaPlay, false);
    // The script button starts disabled, with a tooltip saying the script is still being checked.
    _btn_run_script = toolbar_button(_toolbar, row, QStringLiteral("  Skript ausführen"),
                                     QStringLiteral("Skript wird noch geprüft."), QStyle::SP_MediaSeekForward);
    _btn_run_script->setEnabled(false);
    _btn_save = toolbar_button(_toolbar, row, QStringLiteral("  Speichern"),
                               QStringLiteral("Abfrage in der Seitenleiste speichern"), QStyle::SP_DialogSaveButton);
    row->addWidget(separator_label(_toolbar));
    _btn_csv = toolbar_button(_toolbar, row, QStringLiteral("  CSV"), NOT_RUN_TOOLTIP, QStyle::SP_FileIcon);
    _btn_xlsx = toolbar_button(_toolbar, row, QStringLiteral("  Excel"), NOT_RUN_TOOLTIP,
                               QStyle::SP_FileDialogContentsView);
    _btn_chart = toolbar_button(_toolbar, row, QStringLiteral("  Diagramm"), NOT_RUN_TOOLTIP,
                                QStyle::SP_FileDialogDetailedView);
    row->addWidget(separator_label(_toolbar));
    // The style icon passed here is replaced right after by an empty `QIcon`, so the button shows
    // only its text with the ▦ glyph.
    _btn_table = toolbar_button(_toolbar, row, QStringLiteral("▦  Als Tabelle"), NOT_RUN_TOOLTIP,
                                QStyle::SP_CustomBase);
    _btn_table->setIcon(QIcon());
    // The four result actions start disabled and keep `NOT_RUN_TOOLTIP` until a result exists.
    for (QPushButton* b : {_btn_csv, _btn_xlsx, _btn_chart, _btn_table}) b->setEnabled(false);
    // Stable object names let `findChild` lookups and style sheets address each button.
    _btn_run->setObjectName(QStringLiteral("sql_run"));
    _btn_run_script->setObjectName(QStringLiteral("sql_run_script"));
    _btn_save->setObjectName(QStringLiteral("sql_save"));
    _btn_csv->setObjectName(QStringLiteral("sql_csv"));
    _btn_xlsx->setObjectName(QStringLiteral("sql_xlsx"));
    _btn_chart->setObjectName(QStringLiteral("sql_chart"));
    _btn_table->setObjectName(QStringLiteral("sql_table"));
    // The stretch takes all free width, so the Clear button sits at the far right.
    row->addStretch(1);
    _btn_clear = toolbar_button(_toolbar, row, QStringLiteral("  Leeren"), QStringLiteral("Editor-Inhalt löschen"),
                                QStyle::SP_DialogResetButton);
    _btn_clear->setObjectName(QStringLiteral("sql_clear"));

    connect(_btn_run, &QPushButton::clicked, this, &SqlEditorView::_on_run);
    connect(_btn_run_script, &QPushButton::clicked, this, &SqlEditorView::_on_run_script);
    // The lambda calls `_on_save` with no arguments, so the `clicked` signal's checked flag is not
    // passed on.
    connect(_btn_save, &QPushButton::clicked, this, [this] { _on_save(); });
    connect(_btn_csv, &QPushButton::clicked, this, &SqlEditorView::_on_export_csv);
    connect(_btn_xlsx, &QPushButton::clicked, this, &SqlEditorView::_on_export_xlsx);
    connect(_btn_chart, &QPushButton::clicked, this, &SqlEditorView::_on_create_bar_chart);
    connect(_btn_table, &QPushButton::clicked, this, &SqlEditorView::_on_save_as_table);
    connect(_btn_clear, &QPushButton::clicked, this, &SqlEditorView::_editor_clear);
    return _toolbar;
}

// Stacks the SQL text editor, which takes all height, above a slim syntax bar.
QWidget* SqlEditorView::_build_editor_area()
{
    auto* area = new QWidget(this);
    auto* column = new QVBoxLayout(area);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    _editor = new sql_detail::SqlTextEdit(area);
    _editor->setObjectName(QStringLiteral("sql_editor"));
    // The Monospace style hint makes font matching fall back to a fixed-width family where
    // Consolas is not installed.
    QFont font(QStringLiteral("Consolas"), 11);
    font.setStyleHint(QFont::Monospace);
    _editor->setFont(font);
    _editor->setPlaceholderText(QStringLiteral("-- SQL-Abfrage eingeben\n"
                                               "-- Strg+Enter oder 'Ausführen' zum Starten\n"
                                               "-- Strg+Leertaste: Autovervollständigung\n"
                                               "\n"
                                               "SELECT * FROM meine_tabelle LIMIT 100;"));
    // Requests from the editor itself (its key shortcuts) reach the same run and script handlers
    // as the toolbar buttons.
    connect(_editor, &sql_detail::SqlTextEdit::execute_requested, this, &SqlEditorView::_on_run);
    connect(_editor, &sql_detail::SqlTextEdit::script_requested, this, &SqlEditorView::_on_run_script);
    // The highlighter works on the editor's document, and its palette is chosen from the theme at
    // the time the view is built.
    _highlighter = new SqlHighlighter(_editor->document(), ThemeManager::instance().syntax_uses_dark_palette());
    column->addWidget(_editor, 1);

    _syntax_bar = new QLabel(area);
    _syntax_bar->setObjectName(QStringLiteral("sql_syntax_bar"));
    // Transparent and borderless, so the bar blends into the editor area; the state colours come
    // from separate style sheets.
    _syntax_bar->setStyleSheet(
        QStringLiteral("background: transparent; border: none; font-size: 10px; padding: 1px 8px;"));
    // Plain text, so a message containing angle brackets is shown as written and not read as rich
    // text.
    _syntax_bar->setTextFormat(Qt::PlainText);
    // The syntax bar starts hidden and takes no space until it is shown.
    _syntax_bar->hide();
    column->addWidget(_syntax_bar);
    return area;
}

// A header row with the title and the load-more button above the result grid; the grid shows
// `_result_model`.
QWidget* SqlEditorView::_build_result_panel()
{
    _result_panel = new QWidget(this);
    _result_panel->setObjectName(QStringLiteral("sql_result_panel"));
    auto* column = new QVBoxLayout(_result_panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    _result_header = new QWidget(_result_panel);
    _result_header->setObjectName(QStringLiteral("sql_result_header"));
    _result_header->setAttribute(Qt::WA_StyledBackground, true);
    auto* header = new QHBoxLayout(_result_header);
    header->setContentsMargins(8, 3, 8, 3);
    _lbl_result_title = new QLabel(QStringLiteral("Ergebnisse"), _result_header);
    _lbl_result_title->setObjectName(QStringLiteral("sql_result_title"));
    header->addWidget(_lbl_result_title);
    header->addStretch(1);
    // The label names the page size from `SQL_RESULT_ROW_LIMIT`; with a limit of 500 it reads
    // "Weitere 500 laden".
    _btn_load_more = new QPushButton(QStringLiteral("Weitere %1 laden").arg(SQL_RESULT_ROW_LIMIT), _result_header);
    _btn_load_more->setObjectName(QStringLiteral("sql_load_more"));
    _btn_load_more->setToolTip(QStringLiteral("Nächsten Ergebnisblock nachladen"));
    _btn_load_more->setMinimumSize(165, 24);
    _btn_load_more->setStyleSheet(QStringLiteral(
        "QPushButton { color: white; font-weight: bold; background: #1565C0; border: 1px solid #0D47A1; "
        "border-radius: 3px; padding: 2px 10px; }"
        "QPushButton:disabled { color: #ECEFF1; background: #90A4AE; }"));
    // Hidden at first; clicking it calls `_on_load_more_results` to fetch the next block of the
    // open result.
    _btn_load_more->hide();
    connect(_btn_load_more, &QPushButton::clicked, this, &SqlEditorView::_on_load_more_results);
    header->addWidget(_btn_load_more);
    column->addWidget(_result_header);

    // The model's parent is the view, not the grid, so the view owns the result data and the grid
    // only displays it.
    _result_model = new sql_detail::SqlResultTableModel(this);
    _result_table = new sql_detail::SqlResultTableView(_result_panel);
    _result_table->setObjectName(QStringLiteral("sql_result_grid"));
    _result_table->setModel(_result_model);
    _result_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _result_table->setAlternatingRowColors(true);
    _result_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // One line per row: a long decimal is cut, not broken at its decimal point.
    _result_table->setWordWrap(false);
    QHeaderView* columns = _result_table->horizontalHeader();
    // Columns can be resized by hand and the last one fills the leftover width. Automatic sizing
    // measures up to 100 rows, and no sort indicator shows until the first click.
    columns->setSectionResizeMode(QHeaderView::Interactive);
    columns->setStretchLastSection(true);
    columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    columns->setResizeContentsPrecision(100);
    columns->setSectionsClickable(true);
    columns->setSortIndicatorShown(false);
    // The header has flipped its indicator already when it reports the click: the order
    // comes from the view's own state.
    connect(columns, &QHeaderView::sectionClicked, this, [this, columns](int section) {
        // Clicking the same column repeatedly toggles the order: ascending, then descending, then
        // ascending. A click on any other column always starts ascending.
        _sort_order = section == _sort_section && _sort_order == Qt::AscendingOrder ? Qt::DescendingOrder
                                                                                    : Qt::AscendingOrder;
        _sort_section = section;
        columns->setSortIndicatorShown(true);
        columns->setSortIndicator(section, _sort_order);
        // The model sorts its own rows; the grid's built-in sorting is not used, and the header
        // only displays the indicator.
        _result_model->sort(section, _sort_order);
    });
    column->addWidget(_result_table, 1);
    return _result_panel;
}

// A green header with the title, a note, PNG export and a close button, above a `BarChartWidget`
// that fills the rest of the panel.
QWidget* SqlEditorView::_build_chart_panel()
{
    _chart_panel = new QWidget(this);
    _chart_panel->setObjectName(QStringLiteral("sql_chart_panel"));
    auto* column = new QVBoxLayout(_chart_panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QWidget(_chart_panel);
    header->setObjectName(QStringLiteral("sql_chart_header"));
    header->setAttribute(Qt::WA_StyledBackground, true);
    header->setStyleSheet(QStringLiteral(
        "QWidget#sql_chart_header { background: #E8F5E9; border-top: 1px solid #A5D6A7; border-bottom: 1px solid #A5D6A7; }"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(8, 3, 8, 3);
    _lbl_chart_title = new QLabel(QStringLiteral("Balkendiagramm"), header);
    _lbl_chart_title->setObjectName(QStringLiteral("sql_chart_title"));
    _lbl_chart_title->setStyleSheet(
        QStringLiteral("color: #1B5E20; font-weight: bold; font-size: 11px; background: transparent;"));
    _lbl_chart_note = new QLabel(header);
    _lbl_chart_note->setObjectName(QStringLiteral("sql_chart_note"));
    _lbl_chart_note->setStyleSheet(QStringLiteral("color: #546E7A; font-size: 10px; background: transparent;"));
    _btn_export_chart_png = new QPushButton(QStringLiteral("PNG exportieren"), header);
    _btn_export_chart_png->setObjectName(QStringLiteral("sql_chart_png"));
    _btn_export_chart_png->setToolTip(QStringLiteral("Diagramm als PNG speichern"));
    // PNG export starts disabled.
    _btn_export_chart_png->setEnabled(false);
    _btn_export_chart_png->setStyleSheet(QStringLiteral(
        "QPushButton { color: #1B5E20; font-weight: 600; background: white; border: 1px solid #43A047; "
        "border-radius: 3px; padding: 2px 10px; }"
        "QPushButton:hover { background: #F1F8E9; }"
        "QPushButton:pressed { background: #DCEDC8; }"
        "QPushButton:disabled { color: #9E9E9E; background: #F5F5F5; border: 1px solid #CFCFCF; }"));
    // A fixed 24×24 size with a 12-pixel radius draws the close button as a circle.
    _btn_close_chart_tab = new QToolButton(header);
    _btn_close_chart_tab->setObjectName(QStringLiteral("sql_chart_close"));
    _btn_close_chart_tab->setText(QStringLiteral("×"));
    _btn_close_chart_tab->setToolTip(QStringLiteral("Diagramm schließen"));
    _btn_close_chart_tab->setAutoRaise(true);
    _btn_close_chart_tab->setFixedSize(24, 24);
    _btn_close_chart_tab->setStyleSheet(QStringLiteral(
        "QToolButton { background: white; border: 1px solid #81C784; border-radius: 12px; color: #1B5E20; "
        "font-weight: bold; }"
        "QToolButton:hover { background: #C8E6C9; }"
        "QToolButton:pressed { background: #A5D6A7; }"));
    row->addWidget(_lbl_chart_title);
    row->addSpacing(12);
    // The note gets stretch 1, so it takes the width between the title and the two buttons.
    row->addWidget(_lbl_chart_note, 1);
    row->addWidget(_btn_export_chart_png);
    row->addWidget(_btn_close_chart_tab);
    // PNG export and closing the chart tab go to the view's handlers.
    connect(_btn_export_chart_png, &QPushButton::clicked, this, &SqlEditorView::_on_export_chart_png);
    connect(_btn_close_chart_tab, &QToolButton::clicked, this, &SqlEditorView::_close_chart_from_tab);
    column->addWidget(header);
    _chart_widget = new BarChartWidget(_chart_panel);
    column->addWidget(_chart_widget, 1);
    return _chart_panel;
}

// A violet header with a title and a copy button, above a read-only text field for the Python
// code.
QWidget* SqlEditorView::_build_python_panel()
{
    _python_panel = new QWidget(this);
    _python_panel->setObjectName(QStringLiteral("sql_python_panel"));
    auto* column = new QVBoxLayout(_python_panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QWidget(_python_panel);
    header->setObjectName(QStringLiteral("sql_python_header"));
    header->setAttribute(Qt::WA_StyledBackground, true);
    header->setStyleSheet(QStringLiteral(
        "QWidget#sql_python_header { background: #F3E5F5; border-top: 1px solid #CE93D8; border-bottom: 1px solid #CE93D8; }"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(8, 3, 8, 3);
    // The title and the placeholder both name `sql_detail::PYTHON_EDITOR_NAME`.
    _lbl_python_title = new QLabel(QStringLiteral("Python-Code für ") + sql_detail::PYTHON_EDITOR_NAME, header);
    _lbl_python_title->setObjectName(QStringLiteral("sql_python_title"));
    _lbl_python_title->setStyleSheet(
        QStringLiteral("color: #6A1B9A; font-weight: bold; font-size: 11px; background: transparent;"));
    _btn_copy_python = new QPushButton(QStringLiteral("Kopieren"), header);
    _btn_copy_python->setObjectName(QStringLiteral("sql_python_copy"));
    _btn_copy_python->setToolTip(QStringLiteral("Python-Code in die Zwischenablage kopieren"));
    _btn_copy_python->setStyleSheet(QStringLiteral(
        "QPushButton { color: black; font-weight: 600; background: white; border: 1px solid #8E24AA; "
        "border-radius: 3px; padding: 2px 10px; }"
        "QPushButton:hover { background: #F3E5F5; }"
        "QPushButton:pressed { background: #E1BEE7; }"
        "QPushButton:disabled { color: #777777; background: #EEEEEE; border: 1px solid #BBBBBB; }"));
    // Copying is done by `_copy_python_code`; the text field itself is read-only.
    connect(_btn_copy_python, &QPushButton::clicked, this, &SqlEditorView::_copy_python_code);
    row->addWidget(_lbl_python_title);
    row->addStretch(1);
    row->addWidget(_btn_copy_python);
    column->addWidget(header);
    _python_code = new QPlainTextEdit(_python_panel);
    _python_code->setObjectName(QStringLiteral("sql_python_code"));
    _python_code->setReadOnly(true);
    _python_code->setFont(normalized_font(QFont(QStringLiteral("Consolas"), 10)));
    _python_code->setPlaceholderText(QStringLiteral("SQL eingeben, dann erscheint hier Python-Code für %1.")
                                         .arg(sql_detail::PYTHON_EDITOR_NAME));
    column->addWidget(_python_code, 1);
    return _python_panel;
}

// The status label has stretch 1 and takes the free width on the left; the shortcut hint keeps its
// natural width on the right.
QWidget* SqlEditorView::_build_bottom_bar()
{
    _bottom_bar = new QWidget(this);
    _bottom_bar->setObjectName(QStringLiteral("sql_bottom_bar"));
    _bottom_bar->setAttribute(Qt::WA_StyledBackground, true);
    auto* row = new QHBoxLayout(_bottom_bar);
    row->setContentsMargins(8, 2, 8, 2);
    // The status starts as "Bereit." until a run replaces it.
    _lbl_status = new QLabel(QStringLiteral("Bereit."), _bottom_bar);
    _lbl_status->setObjectName(QStringLiteral("sql_status"));
    _lbl_shortcut = new QLabel(
        QStringLiteral("Strg+Enter: Ausführen  |  Strg+Shift+Enter: Skript  |  Strg+Alt+S: Baustein"), _bottom_bar);
    _lbl_shortcut->setObjectName(QStringLiteral("sql_shortcut"));
    row->addWidget(_lbl_status, 1);
    row->addWidget(_lbl_shortcut);
    return _bottom_bar;
}

// Picks one of two colour sets for the toolbar, result header, result title and bottom bar, using
// the theme's dark flag.
void SqlEditorView::_apply_bar_styles()
{
    // The bars keep their own light colours; a dark theme gets a dark variant of them so
    // that the theme's light button texts stay readable.
    const bool dark = ThemeManager::instance().syntax_uses_dark_palette();
    const QString toolbar = dark ? QStringLiteral("background: #23233F; border-bottom: 1px solid #36365C;")
                                 : QStringLiteral("background: #F5F5F5; border-bottom: 1px solid #DCDCDC;");
    const QString header = dark
        ? QStringLiteral("background: #262648; border-top: 1px solid #3A3A66; border-bottom: 1px solid #3A3A66;")
        : QStringLiteral("background: #E8EAF6; border-top: 1px solid #C5CAE9; border-bottom: 1px solid #C5CAE9;");
    const QString title = dark ? QStringLiteral("#9FA8DA") : QStringLiteral("#3949AB");
    const QString bottom = dark ? QStringLiteral("background: #1F1F38; border-top: 1px solid #36365C;")
                                : QStringLiteral("background: #FAFAFA; border-top: 1px solid #E0E0E0;");
    // The `QWidget#name` selector limits each rule to the bar itself, so its buttons and labels
    // inherit neither the background nor the border.
    _toolbar->setStyleSheet(QStringLiteral("QWidget#sql_toolbar { %1 }").arg(toolbar));
    _result_header->setStyleSheet(QStringLiteral("QWidget#sql_result_header { %1 }").arg(header));
    // Transparent and borderless, so the label does not draw a second border inside the header.
    _lbl_result_title->setStyleSheet(
        QStringLiteral("color: %1; font-weight: bold; font-size: 11px; background: transparent; border: none;").arg(title));
    _bottom_bar->setStyleSheet(QStringLiteral("QWidget#sql_bottom_bar { %1 }").arg(bottom));
    // The status and shortcut colours are the same in both themes.
    _lbl_status->setStyleSheet(QStringLiteral("color: #607D8B; font-size: 10px; background: transparent;"));
    _lbl_shortcut->setStyleSheet(QStringLiteral("color: #BDBDBD; font-size: 10px; background: transparent;"));
}
