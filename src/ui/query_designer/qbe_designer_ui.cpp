/*
 * Builds the designer tab's widgets and wires them to the view's slots. _setup_ui stacks a
 * toolbar, a page stack and a status bar; the stack gets the design, SQL, result and verbal pages
 * in that order, and the toolbar's view tabs report their VIEW_* id to _on_switch_view. The
 * toolbar is a local widget that moves the view tabs to a second row when one row is too narrow.
 * Signals from the canvas and the grid mark the design dirty, and some of them also refresh the
 * SQL text. Each widget that tests or the theme need gets an object name or a dynamic property.
 */
#include <QButtonGroup>
#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/query_designer/qbe_constants.h"
#include "ui/query_designer/qbe_designer.h"
#include "ui/query_designer/qbe_grid.h"
#include "ui/query_designer/qbe_widgets.h"
#include "ui/sql_editor/sql_runtime.h"

using namespace qbe_detail;

namespace {

// The lines follow the order of the combo's items (Auswahl, Aktualisieren, Löschen), so they also
// follow the index passed to _on_query_type_changed.
const QString QTYPE_TOOLTIP = QStringLiteral(
    "Abfragetyp:\n  Auswahl       – SELECT (Datensätze anzeigen)\n"
    "  Aktualisieren – UPDATE (Datensätze ändern, mit Vorschau)\n"
    "  Löschen       – DELETE (Datensätze entfernen, mit Vorschau)");

// A max_width of 0 or less leaves the button's width unbounded, as for "Leeren" and "?"; any other
// call caps it, at 160 px by default.
QPushButton* tool_button(const QString& text, const QString& tooltip, int max_width = 160)
{
    auto* button = new QPushButton(text);
    button->setToolTip(tooltip);
    if (max_width > 0) button->setMaximumWidth(max_width);
    return button;
}

// A coloured bar above a page: the label and, optionally, a hint. The theme's style sheet
// colours the bar and its labels by their object names.
QWidget* header_bar(const QString& name, QLabel* label, QLabel* hint = nullptr)
{
    auto* bar = new QWidget;
    bar->setObjectName(name);
    // Without this attribute a plain QWidget does not paint a background set by a style sheet.
    bar->setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(8, 3, 8, 3);
    layout->addWidget(label);
    // With a hint, the stretch pushes the hint to the right edge. Without one, the stretch keeps
    // the label at the left, and widgets appended to the layout later sit at the right, as the
    // result page's load-more button does.
    if (hint) {
        layout->addStretch();
        layout->addWidget(hint);
    } else {
        layout->addStretch();
    }
    return bar;
}

// The toolbar: the commands at the left, the view tabs at the right; when one row is too
// narrow for both (a large desktop font, a theme with wider buttons), the tabs move to a row
// of their own below the commands instead of being cut off.
class WrappingToolbar : public QWidget {
public:
    // Both groups are children of the toolbar and are placed by the grid layout; the toolbar
    // starts in the one-row arrangement.
    explicit WrappingToolbar(QWidget* parent)
        : QWidget(parent), _grid(new QGridLayout(this)), _commands(new QWidget(this)), _views(new QWidget(this))
    {
        _commands->setObjectName(QStringLiteral("qbe_toolbar_commands"));
        _views->setObjectName(QStringLiteral("qbe_toolbar_views"));
        // Each group gets a tight horizontal row, and commands()/views() hand that row out so
        // callers can add buttons to it.
        for (QWidget* group : {_commands, _views}) {
            auto* row = new QHBoxLayout(group);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(4);
        }
        _grid->setContentsMargins(6, 4, 6, 4);
        _grid->setHorizontalSpacing(4);
        _grid->setVerticalSpacing(2);
        _place(false);
    }

    // The casts rely on the constructor having given each group a QHBoxLayout.
    QHBoxLayout* commands() const { return static_cast<QHBoxLayout*>(_commands->layout()); }
    QHBoxLayout* views() const { return static_cast<QHBoxLayout*>(_views->layout()); }

    // As narrow as the wider of the two groups: the tabs wrap below that.
    QSize minimumSizeHint() const override
    {
        const QMargins m = _grid->contentsMargins();
        // Example: groups needing 500 and 300 px, with margins of 6 px each side, give a minimum
        // width of 512 px.
        const int width = std::max(_commands->minimumSizeHint().width(), _views->minimumSizeHint().width());
        return {width + m.left() + m.right(), _grid->minimumSize().height()};
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        // After each resize, checks again whether one row still fits.
        QWidget::resizeEvent(event);
        _rewrap();
    }
    // A button's text changed (the run button's with the query type), or the style.
    bool event(QEvent* event) override
    {
        // The base class handles the event first; a layout request after a button's text changes,
        // or a style change, can change the groups' hints, so the placement is checked again.
        const bool handled = QWidget::event(event);
        if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::StyleChange) _rewrap();
        return handled;
    }

private:
    void _rewrap()
    {
        const QMargins m = _grid->contentsMargins();
        // Example: commands needing 500 px, spacing 4, views needing 300 px and margins of 12 px
        // give 816 px; a toolbar 815 px wide wraps, and one 816 px wide keeps one row.
        const int one_row = _commands->minimumSizeHint().width() + _grid->horizontalSpacing()
                            + _views->minimumSizeHint().width() + m.left() + m.right();
        // The groups are placed again only when the wrap state actually changes.
        if (const bool wrap = width() < one_row; wrap != _wrapped) _place(wrap);
    }

    void _place(bool wrap)
    {
        // Both groups are taken out before being added again, so neither one sits in two cells at
        // once.
        _grid->removeWidget(_commands);
        _grid->removeWidget(_views);
        _grid->addWidget(_commands, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
        // Wrapped: the tabs go to row 1 under the commands, left-aligned. Not wrapped: they go to
        // row 0, column 1, right-aligned.
        if (wrap) _grid->addWidget(_views, 1, 0, Qt::AlignLeft | Qt::AlignVCenter);
        else _grid->addWidget(_views, 0, 1, Qt::AlignRight | Qt::AlignVCenter);
        // Column 0 takes all the spare width, which pushes the tabs to the right edge in the
        // one-row arrangement.
        _grid->setColumnStretch(0, 1);
        _grid->setColumnStretch(1, 0);
        _wrapped = wrap;
        // Tells the parent layout that the minimum height changed between one row and two.
        updateGeometry();
    }

    QGridLayout* _grid;
    QWidget* _commands;
    QWidget* _views;
    // Mirrors the placement last made by _place.
    bool _wrapped = false;
};

}  // namespace

// The stack gets stretch 1, so it takes all the extra height, and the toolbar and status bar keep
// their natural heights.
void QbeDesignerView::_setup_ui()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(_build_toolbar());
    _main_stack = new QStackedWidget(this);
    _main_stack->setObjectName(QStringLiteral("qbe_pages"));
    _main_stack->addWidget(_build_design_page());
    _main_stack->addWidget(_build_sql_page());
    _main_stack->addWidget(_build_result_page());
    _main_stack->addWidget(_build_verbal_page());
    layout->addWidget(_main_stack, 1);
    layout->addWidget(_build_status_bar());
}

QWidget* QbeDesignerView::_build_toolbar()
{
    // The toolbar is parented to the view; its two groups receive the buttons below.
    auto* bar = new WrappingToolbar(this);
    bar->setObjectName(QStringLiteral("qbe_toolbar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    QHBoxLayout* row = bar->commands();

    // The combo's item order gives the query-type index: 0 select, 1 update, 2 delete.
    _cmb_qtype = new QComboBox;
    _cmb_qtype->addItems({QStringLiteral("Auswahl"), QStringLiteral("Aktualisieren"), QStringLiteral("Löschen")});
    _cmb_qtype->setMinimumWidth(115);
    _cmb_qtype->setMaximumWidth(145);
    _cmb_qtype->setToolTip(QTYPE_TOOLTIP);
    connect(_cmb_qtype, &QComboBox::currentIndexChanged, this, &QbeDesignerView::_on_query_type_changed);

    _btn_add_table = tool_button(QStringLiteral("Tabelle"), QStringLiteral("Tabelle zum Entwurf hinzufügen"));
    _btn_run = tool_button(QStringLiteral("Ausführen"), QStringLiteral("Abfrage ausführen (F5)"));
    _btn_save = tool_button(QStringLiteral("Speichern"), QStringLiteral("Abfrage speichern"));
    _btn_save_as_table = tool_button(QStringLiteral("Als Tabelle"), QStringLiteral("Als Tabelle speichern (erst Abfrage ausführen)"));
    _btn_save_as_view = tool_button(QStringLiteral("Als Ansicht"), QStringLiteral("Als Ansicht speichern (erst Abfrage ausführen)"));
    // Both save-as buttons start disabled; _show_rows enables them after a run that returned rows.
    _btn_save_as_table->setEnabled(false);
    _btn_save_as_view->setEnabled(false);
    _btn_clear = tool_button(QStringLiteral("Leeren"), QStringLiteral("Entwurf vollständig leeren"), 0);
    _cmb_qtype->setObjectName(QStringLiteral("qbe_query_type"));
    _btn_add_table->setObjectName(QStringLiteral("qbe_add_table"));
    _btn_run->setObjectName(QStringLiteral("qbe_run"));
    _btn_save->setObjectName(QStringLiteral("qbe_save"));
    _btn_save_as_table->setObjectName(QStringLiteral("qbe_save_as_table"));
    _btn_save_as_view->setObjectName(QStringLiteral("qbe_save_as_view"));
    _btn_clear->setObjectName(QStringLiteral("qbe_clear"));
    // The help button is a fixed 26×26 square, and its own style sheet overrides the width and
    // padding so the "?" fits.
    _btn_help = tool_button(QStringLiteral("?"), QStringLiteral("QBE-Kriterienhilfe anzeigen"), 0);
    _btn_help->setObjectName(QStringLiteral("btn_qbe_help"));
    _btn_help->setFixedSize(26, 26);
    _btn_help->setStyleSheet(QStringLiteral("#btn_qbe_help { min-width: 16px; max-width: 26px; padding: 0px 2px; }"));
    connect(_btn_add_table, &QPushButton::clicked, this, &QbeDesignerView::_on_add_table);
    connect(_btn_run, &QPushButton::clicked, this, &QbeDesignerView::_on_run);
    // The lambda calls _on_save and drops its bool result.
    connect(_btn_save, &QPushButton::clicked, this, [this] { _on_save(); });
    connect(_btn_save_as_table, &QPushButton::clicked, this, &QbeDesignerView::_on_save_as_table);
    connect(_btn_save_as_view, &QPushButton::clicked, this, &QbeDesignerView::_on_save_as_view);
    connect(_btn_clear, &QPushButton::clicked, this, &QbeDesignerView::_on_clear);
    connect(_btn_help, &QPushButton::clicked, this, &QbeDesignerView::_show_criteria_help);

    // The order of this list is the left-to-right order of the command row.
    for (QWidget* w : std::initializer_list<QWidget*>{_cmb_qtype, _btn_add_table, _btn_run, _btn_save, _btn_save_as_table,
                                                      _btn_save_as_view, _btn_clear, _btn_help})
        row->addWidget(w);

    _btn_view_design = tool_button(QStringLiteral("Entwurf"), QStringLiteral("Grafischer Abfrageentwurf (Canvas + Raster)"));
    _btn_view_sql = tool_button(QStringLiteral("SQL"), QStringLiteral("SQL-Text anzeigen und bearbeiten"));
    _btn_view_result = tool_button(QStringLiteral("Ergebnis"), QStringLiteral("Abfrageergebnis anzeigen"));
    _btn_view_verbal = tool_button(QStringLiteral("Verbal"), QStringLiteral("Abfrage als deutschen Klartext anzeigen\n"
                                                                           "(direkt aus dem Entwurfsraster generiert)"));
    _btn_view_design->setObjectName(QStringLiteral("qbe_view_design"));
    _btn_view_sql->setObjectName(QStringLiteral("qbe_view_sql"));
    _btn_view_result->setObjectName(QStringLiteral("qbe_view_result"));
    _btn_view_verbal->setObjectName(QStringLiteral("qbe_view_verbal"));
    _view_group = new QButtonGroup(this);
    _view_group->setObjectName(QStringLiteral("qbe_view_group"));
    // Exclusive: checking one view tab unchecks the others, so exactly one is checked at any time.
    _view_group->setExclusive(true);
    // Pairs each tab with its VIEW_* id; the group emits that id through idClicked.
    const std::pair<QPushButton*, int> views[] = {
        {_btn_view_design, VIEW_DESIGN}, {_btn_view_sql, VIEW_SQL}, {_btn_view_result, VIEW_RESULT}, {_btn_view_verbal, VIEW_VERBAL}};
    for (const auto& [button, id] : views) {
        button->setCheckable(true);
        // A dynamic property that style sheet selectors can match.
        button->setProperty("qbeViewTab", QStringLiteral("true"));
        // The checked tab is drawn bold: room for the bold text.
        QFont bold = button->font();
        bold.setBold(true);
        // Example: if the bold text measures 50 px, the tab gets a minimum width of 76 px, so its
        // width does not change when it becomes checked.
        button->setMinimumWidth(QFontMetrics(bold).horizontalAdvance(button->text()) + 26);
        _view_group->addButton(button, id);
        bar->views()->addWidget(button);
    }
    // The design tab starts checked, matching the stack's first page.
    _btn_view_design->setChecked(true);
    connect(_view_group, &QButtonGroup::idClicked, this, &QbeDesignerView::_on_switch_view);
    return bar;
}

QWidget* QbeDesignerView::_build_design_page()
{
    // The canvas, in its scroll area, sits above the grid in a vertical splitter.
    _design_splitter = new QSplitter(Qt::Vertical);
    _canvas = new TableCanvas;
    _canvas_scroll = new QScrollArea;
    _canvas_scroll->setObjectName(QStringLiteral("qbe_canvas_scroll"));
    // The canvas is resized with the scroll area; scroll bars appear once the area is smaller than
    // the canvas needs.
    _canvas_scroll->setWidgetResizable(true);
    _canvas_scroll->setWidget(_canvas);
    // The canvas area's height is kept between CANVAS_MIN_VIEW_H and CANVAS_H + 60.
    _canvas_scroll->setMinimumHeight(CANVAS_MIN_VIEW_H);
    _canvas_scroll->setMaximumHeight(CANVAS_H + 60);
    _grid = new QbeGrid;
    _design_splitter->addWidget(_canvas_scroll);
    _design_splitter->addWidget(_grid);
    // The grid keeps room for all its rows up to "+ Oder"; the canvas takes what is left
    // (it scrolls), and more height goes to it first.
    _design_splitter->setStretchFactor(0, 1);
    _design_splitter->setStretchFactor(1, 0);
    // Initial heights: CANVAS_H + 30 for the canvas, and rows_height() for the grid, so every
    // visible grid row fits at the start.
    _design_splitter->setSizes({CANVAS_H + 30, _grid->rows_height()});

    connect(_canvas, &TableCanvas::field_activated, this, &QbeDesignerView::_on_field_activated);
    connect(_canvas, &TableCanvas::table_dropped, this, &QbeDesignerView::_on_table_dropped);
    // A join changes the FROM part, so the SQL text is rebuilt as well as the design marked dirty.
    connect(_canvas, &TableCanvas::join_requested, this, [this] {
        _refresh_sql_text();
        _mark_dirty();
    });
    // The key two sources join over is stored with the design.
    connect(_canvas, &TableCanvas::key_chosen, this, [this] {
        _refresh_sql_text();
        _mark_dirty();
    });
    // Box sizes are stored with the design.
    connect(_canvas, &TableCanvas::box_resized, this, [this] { _mark_dirty(); });
    // Grid edits mark the design dirty and check the aggregate hint; they do not rebuild the SQL
    // text here.
    connect(_grid, &QbeGrid::changed, this, [this] {
        _mark_dirty();
        _check_aggregate_hint();
    });
    // A source dropped on the grid goes to the same handler as one dropped on the canvas.
    connect(_grid, &QbeGrid::table_dropped, this, &QbeDesignerView::_on_table_dropped);
    return _design_splitter;
}

QWidget* QbeDesignerView::_build_sql_page()
{
    _sql_edit = new SqlEditorWithTooltips;
    // The SQL page only displays the text; the placeholder shows while the text is empty.
    _sql_edit->setReadOnly(true);
    QFont font(QStringLiteral("Consolas"), 10);
    font.setStyleHint(QFont::Monospace);
    _sql_edit->setFont(font);
    // Colours, the left line and the padding come from the theme.
    _sql_edit->setObjectName(QStringLiteral("qbe_sql_view"));
    // With a custom policy, the editor emits customContextMenuRequested instead of showing its own
    // menu, and _on_sql_context_menu builds the menu at that position.
    _sql_edit->setContextMenuPolicy(Qt::CustomContextMenu);
    _sql_edit->setPlaceholderText(QStringLiteral(
        "-- Hier erscheint das aus dem Entwurf generierte SQL.\n"
        "-- Diese Ansicht ist schreibgeschützt (aus QBE generiert).\n"
        "-- Tipp: SQL-Schlüsselwoerter mit der Maus überfahren zeigt Erklärungen.\n"
        "-- Rechtsklick: SQL in die Zwischenablage kopieren."));
    connect(_sql_edit, &QWidget::customContextMenuRequested, this, &QbeDesignerView::_on_sql_context_menu);
    return _sql_edit;
}

QWidget* QbeDesignerView::_build_result_page()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    _lbl_result = new QLabel(QStringLiteral("Ergebnisse"));
    _lbl_result->setObjectName(QStringLiteral("qbe_result_label"));
    QWidget* header = header_bar(QStringLiteral("qbe_result_header"), _lbl_result);
    // The button is a child of the result header, and its label shows SQL_RESULT_ROW_LIMIT as the
    // page size.
    _btn_load_more = new QPushButton(QStringLiteral("Weitere %1 laden").arg(SQL_RESULT_ROW_LIMIT), header);
    _btn_load_more->setObjectName(QStringLiteral("qbe_load_more"));
    _btn_load_more->setToolTip(QStringLiteral("Nächsten Ergebnisblock nachladen"));
    // The button starts hidden.
    _btn_load_more->hide();
    connect(_btn_load_more, &QPushButton::clicked, this, &QbeDesignerView::_on_load_more);
    // The button is appended after the stretch that header_bar added, so it sits at the right edge
    // of the header.
    header->layout()->addWidget(_btn_load_more);
    layout->addWidget(header);
    // The model is owned by the view, not by the table view.
    _result_model = new QbeResultModel(this);
    _result_table = new QTableView;
    _result_table->setObjectName(QStringLiteral("qbe_result_table"));
    _result_table->setModel(_result_model);
    // The result table only displays rows: no edits, whole-row selection, and columns the user can
    // resize.
    _result_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _result_table->setAlternatingRowColors(true);
    _result_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    _result_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    layout->addWidget(_result_table, 1);
    return page;
}

QWidget* QbeDesignerView::_build_verbal_page()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* title = new QLabel(QStringLiteral("Abfrage in Deutsch"));
    title->setObjectName(QStringLiteral("qbe_verbal_title"));
    auto* hint = new QLabel(QStringLiteral("Direkt aus dem Entwurfsraster generiert — kein SQL-Parsing"));
    hint->setObjectName(QStringLiteral("qbe_verbal_hint"));
    layout->addWidget(header_bar(QStringLiteral("qbe_verbal_header"), title, hint));
    _verbal_edit = new QPlainTextEdit;
    _verbal_edit->setObjectName(QStringLiteral("qbe_verbal_view"));
    // The description is generated, so its editor is read-only; the placeholder shows while the
    // description is empty.
    _verbal_edit->setReadOnly(true);
    _verbal_edit->setPlaceholderText(QStringLiteral("Sobald du Felder in das Entwurfsraster ziehst,\n"
                                                    "erscheint hier eine deutschsprachige Beschreibung der Abfrage."));
    layout->addWidget(_verbal_edit, 1);
    return page;
}

QWidget* QbeDesignerView::_build_status_bar()
{
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("qbe_bottom_bar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(8, 2, 8, 2);
    _lbl_status = new QLabel(QStringLiteral("Bereit."));
    _lbl_status->setObjectName(QStringLiteral("qbe_status"));
    // A dynamic property that style sheet selectors can match; the hint below has one of its own.
    _lbl_status->setProperty("qbeStatus", QStringLiteral("true"));
    auto* hint = new QLabel(QStringLiteral("Entwurf: Tabelle → Felder → Kriterien → Ausführen  |  SQL: direkt bearbeiten → Ausführen"));
    hint->setProperty("qbeHint", QStringLiteral("true"));
    // The status (results, backup names) keeps its room; the fixed hint takes what is left.
    hint->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    hint->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(_lbl_status);
    // The hint gets stretch 1 and, with its Ignored horizontal policy, only the width the status
    // label leaves over.
    layout->addWidget(hint, 1);
    return bar;
}
