#include "ui/schema/schema_view.h"

#include <QAction>
#include <QElapsedTimer>
#include <QGraphicsScene>
#include <QLabel>
#include <QScrollBar>
#include <QShowEvent>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>

#include "database/connection.h"
#include "database/error_explainer.h"
#include "database/sql_utils.h"
#include "database/errors.h"
#include "database/fk_targets.h"
#include "common/logging.h"
#include "ui/common/busy_cursor.h"
#include "ui/common/dialog_seam.h"
#include "ui/schema/schema_graphics.h"

using schema_graphics::RelationLine;
using schema_graphics::SchemaGraphicsView;
using schema_graphics::TableBox;

namespace {

const Logger log_diagram(QStringLiteral("kalvento.ui.schema"));

const QString RELATION_OFF = QStringLiteral("🔗  Beziehung ziehen");
const QString RELATION_ON = QStringLiteral("🔗  Beziehung aktiv");
const QString RELATION_FAILED = QStringLiteral("Beziehung konnte nicht angelegt werden");
constexpr qreal LINES_MARGIN = 400;  // room around the boxes for the lines while they are routed
// Routing between two turns of the event loop: this long, and at most this many lines.
constexpr qint64 ROUTE_SLICE_MS = 8;
constexpr int ROUTE_SLICE_LINES = 16;

QString no_target_message()
{
    return QStringLiteral(
        "Die Zielspalte der Beziehung muss Primärschlüssel oder UNIQUE sein.\n"
        "\n"
        "Wichtig: Die Fremdschlüssel-Spalte selbst braucht kein UNIQUE.\n"
        "Für 1:n gilt zum Beispiel:\n"
        "  Bestellungen.KundenID  →  Kunden.KundenID\n"
        "Dabei ist Kunden.KundenID eindeutig, Bestellungen.KundenID darf mehrfach vorkommen.");
}

// A view (or a saved query's view) cannot hold a foreign key: said before anything is asked.
QString view_message(const QString& view)
{
    const QString prefix = QStringLiteral("__view_");
    const QString name = view.startsWith(prefix) ? view.mid(prefix.size()) : view;
    return QStringLiteral("„%1“ ist eine Ansicht. Einen Fremdschlüssel kann nur eine Tabelle bekommen: Ziehe eine "
                          "Spalte einer Tabelle auf den Primärschlüssel (oder eine UNIQUE-Spalte) der anderen Tabelle.")
        .arg(name);
}

const TableSchema* find_schema(const SchemaMap& schemas, const QString& name)
{
    for (const auto& [n, s] : schemas)
        if (n == name) return &s;
    return nullptr;
}

// Whether a stored key already runs from `column` to ref_table.ref_column; a key written
// without a referenced column points at the referenced table's one-column primary key.
bool relation_exists(const TableSchema& local, const QString& column, const TableSchema& ref,
                     const QString& ref_column)
{
    return std::any_of(local.foreign_keys.begin(), local.foreign_keys.end(), [&](const ForeignKeyInfo& fk) {
        // Names compare ignoring ASCII letter case, as SQLite compares them.
        if (!ascii_equals_ci(fk.from_col, column) || !ascii_equals_ci(fk.table, ref.name)) return false;
        if (fk.to_col) return ascii_equals_ci(*fk.to_col, ref_column);
        const std::vector<ColumnInfo> keys = ref.primary_key_columns();
        return keys.size() == 1 && ascii_equals_ci(keys.front().name, ref_column);
    });
}

// A view takes no key; it can only be the side that would get one. Throws the refusal when
// one end of the drawn relation is a view.
void refuse_view_end(DatabaseManager& db, bool a_is_view, const QString& table_a, const QString& column_a,
                     bool b_is_view, const QString& table_b, const QString& column_b)
{
    if (!a_is_view && !b_is_view) return;
    const bool a_target = !a_is_view && referenceable_columns(db, table_a).contains(column_a);
    const bool b_target = !b_is_view && referenceable_columns(db, table_b).contains(column_b);
    if (!a_target && !b_target) throw ValueError(no_target_message());
    throw ValueError(view_message(a_target ? table_b : table_a));
}

// Throws why `local` cannot take the key from `local_col` to ref.ref_col: a virtual table,
// a column it does not have, a key that is there already.
void refuse_unfit_key(SchemaReader& reader, const TableSchema& local, const QString& local_col,
                      const TableSchema& ref, const QString& ref_col)
{
    // A virtual table's module owns its structure: the rebuild refuses it, so it is said first.
    if (reader.table_kind(local.name) == TableKind::Virtual)
        throw ValueError(QStringLiteral("„%1“ ist eine virtuelle Tabelle (z. B. FTS5 oder R*Tree): Ihre Struktur "
                                        "legt ihr Modul fest, einen Fremdschlüssel kann sie nicht bekommen.")
                             .arg(local.name));
    if (!local.column_by_name(local_col))
        throw ValueError(QStringLiteral("Spalte ") + local.name + QStringLiteral(".\"") + local_col +
                         QStringLiteral("\" nicht gefunden."));
    if (relation_exists(local, local_col, ref, ref_col))
        throw ValueError(QStringLiteral("Diese Beziehung existiert bereits."));
}

// A key from `from_col` to parent.to_col with the default actions.
ForeignKeyInfo new_foreign_key(const QString& parent, const QString& from_col, const QString& to_col)
{
    ForeignKeyInfo fk;
    fk.id = 0;
    fk.seq = 0;
    fk.table = parent;
    fk.from_col = from_col;
    fk.to_col = to_col;
    fk.on_update = QStringLiteral("NO ACTION");
    fk.on_delete = QStringLiteral("NO ACTION");
    return fk;
}

}  // namespace

SchemaView::SchemaView(DatabaseManager& db, QWidget* parent, PathHistory* path_history)
    : QWidget(parent), _db(db), _path_history(path_history)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    _build_toolbar();
    layout->addWidget(_toolbar);

    _scene = new QGraphicsScene(this);
    _view = new SchemaGraphicsView(_scene, this);
    layout->addWidget(_view, 1);
    connect(_view, &SchemaGraphicsView::relation_requested, this, &SchemaView::_on_relation_requested);

    _lbl_status = new QLabel(QStringLiteral("  Bereit"), this);
    _lbl_status->setContentsMargins(8, 2, 8, 2);
    _lbl_status->setWordWrap(true);  // a long hint must not widen the tab
    layout->addWidget(_lbl_status);

    _route_timer = new QTimer(this);
    _route_timer->setInterval(0);
    connect(_route_timer, &QTimer::timeout, this, [this] { _route_lines(); });

    refresh();
}

SchemaView::~SchemaView() = default;

void SchemaView::_build_toolbar()
{
    _toolbar = new QToolBar(this);
    _toolbar->setMovable(false);

    _act_refresh = _toolbar->addAction(QStringLiteral("🔄  Aktualisieren"));
    _act_refresh->setToolTip(QStringLiteral("Diagramm neu laden (F5)"));
    connect(_act_refresh, &QAction::triggered, this, &SchemaView::refresh);
    _toolbar->addSeparator();

    _act_fit = _toolbar->addAction(QStringLiteral("🔍  Alles einpassen"));
    _act_fit->setToolTip(QStringLiteral("Alle Tabellen im Fenster einpassen"));
    connect(_act_fit, &QAction::triggered, this, &SchemaView::fit_all);
    _toolbar->addSeparator();

    _act_show_queries = _toolbar->addAction(QStringLiteral("📋  Abfragen anzeigen"));
    _act_show_queries->setCheckable(true);
    _act_show_queries->setToolTip(QStringLiteral("Gespeicherte Abfragen im Diagramm ein-/ausblenden.\n"
                                                 "Abfragen erscheinen als gestrichelte teal-Box mit 📋-Symbol."));
    connect(_act_show_queries, &QAction::toggled, this, [this] { refresh(); });
    _toolbar->addSeparator();

    _act_relation = _toolbar->addAction(RELATION_OFF);
    _act_relation->setCheckable(true);
    _act_relation->setToolTip(QStringLiteral("Fremdschlüssel per Drag & Drop anlegen:\n"
                                             "Fremdschlüssel-Spalte auf die Primärschlüssel-/UNIQUE-Spalte der "
                                             "Zieltabelle ziehen.\n"
                                             "Die Fremdschlüssel-Spalte selbst muss nicht UNIQUE sein."));
    connect(_act_relation, &QAction::toggled, this, &SchemaView::_set_relation_mode);
    _toolbar->addSeparator();

    _act_png = _toolbar->addAction(QStringLiteral("📷  Als PNG exportieren"));
    _act_png->setToolTip(QStringLiteral("Diagramm als PNG-Bilddatei speichern"));
    connect(_act_png, &QAction::triggered, this, &SchemaView::export_png);

    _act_svg = _toolbar->addAction(QStringLiteral("📐  Als SVG exportieren"));
    _act_svg->setToolTip(QStringLiteral("Diagramm als SVG-Vektorgrafik speichern"));
    connect(_act_svg, &QAction::triggered, this, &SchemaView::export_svg);
}

QString SchemaView::status_text() const { return _lbl_status->text(); }

void SchemaView::_set_status(const QString& text) { _lbl_status->setText(text); }

// --- drawing -----------------------------------------------------------------------

void SchemaView::refresh()
{
    QHash<QString, QPointF> remembered;
    for (const auto& [name, box] : _boxes) remembered.insert(name, box->pos());

    _view->cancel_drag();
    // A routing under way belongs to the lines that go now.
    _route_timer->stop();
    _routed = 0;
    _scene->clear();
    _boxes.clear();
    _box_by_name.clear();
    _box_by_folded_name.clear();
    _lines.clear();
    _schemas.clear();
    if (!_db.is_open()) return;

    try {
        SchemaReader reader(_db);
        SchemaMap schemas = reader.get_all_schemas();
        if (_act_show_queries->isChecked()) {
            for (const QString& name : _db.get_query_views()) {
                try {
                    schemas.emplace_back(name, reader.read_view(name));
                } catch (const std::exception& e) {
                    log_diagram.debug(QStringLiteral("Skipping query view %1: %2").arg(name, error_text(e)));
                }
            }
        }
        _schemas = std::move(schemas);
    } catch (const std::exception& e) {
        // Only a failure to list the objects ends here; the status line tells it.
        _set_status(QStringLiteral("  ") + error_text(e));
        return;
    }
    QHash<QString, QSet<QString>> unique_columns;
    try {
        for (const auto& [table, column] : SchemaReader(_db).unique_index_columns()) unique_columns[table].insert(column);
    } catch (const std::exception& e) {
        // Without the indexes only the keys and the constraints of the records tell.
        log_diagram.debug(QStringLiteral("Unique indexes not read: %1").arg(error_text(e)));
    }
    _draw(_schemas, remembered, unique_columns);
}

void SchemaView::_draw(const SchemaMap& schemas, const QHash<QString, QPointF>& remembered,
                       const QHash<QString, QSet<QString>>& unique_columns)
{
    using namespace schema_graphics;
    if (schemas.empty()) {
        _scene->addText(QStringLiteral("Keine Tabellen in der Datenbank."));
        return;
    }

    qreal x = 20, y = 20, tallest = 0;
    int column = 0;
    for (const auto& [name, schema] : schemas) {
        QSet<QString> fk_cols;
        for (const ForeignKeyInfo& fk : schema.foreign_keys) fk_cols.insert(fk.from_col);
        auto* box = new TableBox(schema, std::move(fk_cols));
        box->setPos(remembered.value(name, QPointF(x, y)));
        _boxes.emplace_back(name, box);
        if (!_box_by_name.contains(name)) _box_by_name.insert(name, box);
        if (!_box_by_folded_name.contains(ascii_lower(name))) _box_by_folded_name.insert(ascii_lower(name), box);

        tallest = std::max(tallest, box->boundingRect().height());
        if (++column == GRID_COLS) {
            x = 20;
            y += tallest + GRID_DY;
            column = 0;
            tallest = 0;
        } else {
            x += GRID_DX;
        }
    }

    const bool movable = !_view->relation_mode();
    for (const auto& entry : _boxes) entry.second->set_movable(movable);

    // The lines are made while the boxes are outside the scene (a line then looks for no
    // boxes in its way) and take their ways once all are attached, after this drawing: the
    // ends that share a spot know their places then, and every line is routed once.
    int relations = 0;
    for (const auto& [name, schema] : schemas) {
        relations += static_cast<int>(schema.foreign_keys.size());
        TableBox* own = _box_by_name.value(name, nullptr);
        // A local column is unique alone when it is the whole primary key or a unique index
        // covers it alone; a member of a composite key (a junction table's) is not.
        const std::vector<ColumnInfo> key = schema.primary_key_columns();
        const QSet<QString> indexed = unique_columns.value(name);
        const auto unique_alone = [&](const ColumnInfo& c) {
            return c.unique || indexed.contains(c.name) || (key.size() == 1 && key.front().name == c.name);
        };
        for (const ForeignKeyInfo& fk : schema.foreign_keys) {
            // A key names its table as written; SQLite finds it ignoring ASCII letter case.
            TableBox* ref = _box_by_name.value(fk.table, nullptr);
            if (!ref) ref = _box_by_folded_name.value(ascii_lower(fk.table), nullptr);
            if (!own || !ref) continue;
            const ColumnInfo* local = schema.column_by_name(fk.from_col);
            const bool unique = local && unique_alone(*local);
            auto* line = new RelationLine(fk, own, ref, unique);
            own->add_line(line);
            ref->add_line(line);
            _lines.push_back(line);
        }
    }

    for (const auto& entry : _boxes) _scene->addItem(entry.second);
    // Each line asks the scene's index for the boxes and the lines near its way. A scene
    // without a rect of its own widens it with every item that reaches out, and each
    // widening rebuilds the index: while the lines take their ways the rect stays that of
    // the boxes, a margin around.
    _scene->setSceneRect(_scene->itemsBoundingRect().adjusted(-LINES_MARGIN, -LINES_MARGIN, LINES_MARGIN, LINES_MARGIN));
    // Hidden until routed: a hidden line is neither painted nor kept apart from.
    for (RelationLine* line : _lines) {
        const auto [one, n] = line->labels();
        for (QGraphicsItem* item : {static_cast<QGraphicsItem*>(line), static_cast<QGraphicsItem*>(one),
                                    static_cast<QGraphicsItem*>(n)}) {
            item->setVisible(false);
            _scene->addItem(item);
        }
    }
    _set_status(QStringLiteral("  %1 Tabelle(n)  |  %2 Fremdschlüssel-Beziehung(en)")
                    .arg(_boxes.size())
                    .arg(relations));
    fit_all();
    if (_lines.empty()) _scene->setSceneRect(QRectF());
    else _route_timer->start();
}

bool SchemaView::is_routing() const { return _routed < _lines.size(); }

void SchemaView::_route_lines(bool all)
{
    QElapsedTimer clock;
    clock.start();
    // One line at least per turn, however long it takes.
    int lines = 0;
    do {
        RelationLine* line = _lines[_routed++];
        line->update_pos();
        line->setVisible(true);
        const auto [one, n] = line->labels();
        one->setVisible(true);
        n->setVisible(true);
    } while (_routed < _lines.size() && (all || (++lines < ROUTE_SLICE_LINES && clock.elapsed() < ROUTE_SLICE_MS)));
    if (is_routing()) return;
    _route_timer->stop();
    _scene->setSceneRect(QRectF());  // grows with the items again
    // The fit of the drawing, now with the lines, unless the view was zoomed or moved since.
    if (_view->transform() == _fit_transform &&
        QPoint(_view->horizontalScrollBar()->value(), _view->verticalScrollBar()->value()) == _fit_scroll)
        fit_all();
    emit lines_routed();
}

void SchemaView::fit_all()
{
    _view->fitInView(_scene->itemsBoundingRect().adjusted(-20, -20, 20, 20), Qt::KeepAspectRatio);
    _fit_transform = _view->transform();
    _fit_scroll = QPoint(_view->horizontalScrollBar()->value(), _view->verticalScrollBar()->value());
}

void SchemaView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Built before its tab had a size, the first fit used a tiny viewport.
    if (!_fitted_when_shown && !_boxes.empty()) fit_all();
    _fitted_when_shown = true;
}

// --- relation mode ----------------------------------------------------------------

void SchemaView::_set_relation_mode(bool on)
{
    _view->set_relation_mode(on);
    for (const auto& entry : _boxes) entry.second->set_movable(!on);
    _act_relation->setText(on ? RELATION_ON : RELATION_OFF);
    _set_status(on ? QStringLiteral("  Beziehungsmodus aktiv: von der FK-Spalte zur PK/UNIQUE-Spalte ziehen. "
                                    "UNIQUE gehört nur auf die Zielspalte der 1-Seite. Tabellen sind solange "
                                    "gesperrt.")
                   : QStringLiteral("  Tabellen können wieder verschoben werden."));
}

void SchemaView::_on_relation_requested(const QString& table_a, const QString& column_a, const QString& table_b,
                                        const QString& column_b)
{
    try {
        const auto is_view = [this](const QString& name) {
            const schema_graphics::TableBox* b = box(name);
            return b && b->schema().is_view;
        };
        refuse_view_end(_db, is_view(table_a), table_a, column_a, is_view(table_b), table_b, column_b);
        SchemaReader reader(_db);
        const SchemaMap schemas = reader.get_all_schemas();
        const TableSchema* a = find_schema(schemas, table_a);
        const TableSchema* b = find_schema(schemas, table_b);
        if (!a || !b) throw ValueError(QStringLiteral("Eine der Tabellen existiert nicht mehr."));

        // Only a column SQLite accepts as a parent key is a target: a member of a composite
        // key would make every later write of the child fail with "foreign key mismatch".
        const bool a_target = referenceable_columns(_db, table_a).contains(column_a);
        const bool b_target = referenceable_columns(_db, table_b).contains(column_b);
        if (!a_target && !b_target) throw ValueError(no_target_message());
        const bool a_is_local = b_target;
        const TableSchema& local = a_is_local ? *a : *b;
        const TableSchema& ref = a_is_local ? *b : *a;
        const QString& local_col = a_is_local ? column_a : column_b;
        const QString& ref_col = a_is_local ? column_b : column_a;

        refuse_unfit_key(reader, local, local_col, ref, ref_col);

        const QString relation = local.name + QStringLiteral(".\"") + local_col + QStringLiteral("\"  →  ") +
                                 ref.name + QStringLiteral(".\"") + ref_col + QStringLiteral("\"");
        if (!dialog_seam::ask_yes_no(this, QStringLiteral("Beziehung anlegen"),
                                     QStringLiteral("Fremdschlüssel anlegen?\n\n") + relation +
                                         QStringLiteral("\n\nDie Tabelle „") + local.name +
                                         QStringLiteral("“ wird dafür neu aufgebaut; ihre Daten bleiben erhalten."),
                                     dialog_seam::Answer::Yes))
            return;

        const ForeignKeyInfo fk = new_foreign_key(ref.name, local_col, ref_col);
        std::vector<ForeignKeyInfo> keys = local.foreign_keys;
        keys.push_back(fk);
        const QString local_name = local.name;
        {
            // A big table takes seconds, a lock of another program is waited for: the window
            // repaints meanwhile, and Escape stops it.
            const WatchedWrite watched(_db, this, QStringLiteral("Fremdschlüssel wird angelegt"));
            reader.rebuild_table(local_name, local.columns, keys, std::nullopt, {}, nullptr, watched.pulse());
        }

        refresh();
        emit schema_changed(local_name);
        _set_status(QStringLiteral("  Fremdschlüssel angelegt: \"") + local_col + QStringLiteral("\" → ") +
                    fk.table + QStringLiteral(".\"") + ref_col + QStringLiteral("\""));
    } catch (const DatabaseError& e) {
        // The rebuild's failure in German: what stood in the way, the rule behind it, and
        // SQLite's words last.
        const ErrorExplanation explained = explain_db_error(e, std::nullopt, std::nullopt, std::nullopt,
                                                            StatementKind::Structure);
        dialog_seam::warning(this, RELATION_FAILED,
                             explained.known ? explained.short_text + QStringLiteral("\n\n") + explained.detail
                                             : error_text(e));
    } catch (const std::exception& e) {
        dialog_seam::warning(this, RELATION_FAILED, error_text(e));
    }
}
