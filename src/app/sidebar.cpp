/*
 * Fills a three-group navigation tree from the open DatabaseManager and turns gestures on it into
 * signals. refresh rebuilds the children of the fixed group rows for tables, saved queries and
 * foreign views. It stores each object's bare name in NAME_ROLE, plus DESIGN_ROLE for queries.
 * Double-clicks, context menus and drags read those roles and the item type, not the displayed
 * text. A context menu is built fresh for each right-click from per-kind helpers, and delete
 * commands go through a confirmation dialog before their signal is emitted.
 */
#include "app/sidebar.h"

#include <QApplication>
#include <QCursor>
#include <QDrag>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QVBoxLayout>
#include <memory>

#include "database/connection.h"
#include "common/logging.h"
#include "common/number_display.h"
#include "ui/common/font_utils.h"
#include "ui/common/dialog_seam.h"

namespace {

// Marks a dragged saved query so the drop side can tell it from a table or view of the same name:
// query "Umsatz" travels as "__view_Umsatz".
const QString VIEW_PREFIX = QStringLiteral("__view_");

QString group_text(const QString& label, int count)
{
    // A group row's title with its count: a label and 3 give the label followed by " (3)", with
    // the number formatted by display_count.
    return QStringLiteral("%1 (%2)").arg(label, display_count(count));
}

const QString GROUP_TABLES = QStringLiteral("📁  Tabellen");
const QString GROUP_QUERIES = QStringLiteral("🔍  Abfragen");
const QString GROUP_VIEWS = QStringLiteral("🔎  Ansichten");

}  // namespace

namespace detail {

void SidebarTree::startDrag(Qt::DropActions /*supported*/)
{
    // The supported actions are ignored and the payload decides: group rows and nameless items
    // give none, and then no drag starts.
    const std::optional<QByteArray> payload = Sidebar::drag_payload(currentItem());
    if (!payload) return;
    auto* mime = new QMimeData;
    // Tables, views and queries all travel under the one table MIME type. Only the query prefix in
    // the payload sets them apart.
    mime->setData(QString::fromLatin1(MIME_KALVENTO_TABLE), *payload);
    // QDrag takes ownership of the mime data. exec blocks until the drop ends and offers copy
    // only, so the item never leaves the tree.
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}

}  // namespace detail

Sidebar::Sidebar(DatabaseManager* db, QWidget* parent) : QWidget(parent), _db(db)
{
    setObjectName(QStringLiteral("sidebar"));
    // _setup_ui creates the group rows that refresh fills, so it must run first.
    _setup_ui();
    refresh();
}

void Sidebar::_setup_ui()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QLabel(QStringLiteral("Navigationsbereich"), this);
    header->setObjectName(QStringLiteral("sidebar_header"));
    header->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(header);

    _tree = new detail::SidebarTree(this);
    _tree->setHeaderHidden(true);
    _tree->setSelectionMode(QAbstractItemView::SingleSelection);
    _tree->setDragEnabled(true);
    // The tree only starts drags; nothing can be dropped onto it.
    _tree->setDragDropMode(QAbstractItemView::DragOnly);
    _tree->setDefaultDropAction(Qt::CopyAction);
    // CustomContextMenu makes a right-click emit customContextMenuRequested, which is handled by
    // _on_context_menu.
    _tree->setContextMenuPolicy(Qt::CustomContextMenu);
    _tree->setAnimated(true);
    _tree->setIndentation(16);
    _tree->setToolTip(QStringLiteral("Doppelklick öffnet eine Tabelle oder Abfrage.\n"
                                     "Rechtsklick für weitere Optionen."));
    connect(_tree, &QTreeWidget::itemDoubleClicked, this, &Sidebar::_on_double_click);
    connect(_tree, &QWidget::customContextMenuRequested, this, &Sidebar::_on_context_menu);
    layout->addWidget(_tree);

    // The creation order fixes the order of the top-level rows: tables, then queries, then views.
    _group_tables = _make_group(GROUP_TABLES);
    _group_queries = _make_group(GROUP_QUERIES);
    _group_views = _make_group(GROUP_VIEWS);
    for (QTreeWidgetItem* g : {_group_tables, _group_queries, _group_views}) g->setExpanded(true);
}

QTreeWidgetItem* Sidebar::_make_group(const QString& text)
{
    // ITEM_TYPE_GROUP is the type that the double-click, drag and menu code switch on to recognise
    // a group row.
    auto* item = new QTreeWidgetItem(_tree, QStringList{text}, ITEM_TYPE_GROUP);
    QFont font = normalized_font(QApplication::font());
    font.setBold(true);
    item->setFont(0, font);
    // Enabled only: a group row can be expanded but cannot be selected or dragged.
    item->setFlags(Qt::ItemIsEnabled);
    return item;
}

void Sidebar::set_db(DatabaseManager* db)
{
    _db = db;
    // The immediate refresh empties the tree when db is null or closed, and otherwise lists the
    // new database's objects.
    refresh();
}

void Sidebar::refresh()
{
    // takeChildren detaches the old entries and qDeleteAll frees them. The three group rows
    // themselves stay and are reused.
    for (QTreeWidgetItem* g : {_group_tables, _group_queries, _group_views}) qDeleteAll(g->takeChildren());
    // The counts are reset to zero before the open check, so a closed database shows "(0)" on
    // every group.
    _group_tables->setText(0, group_text(GROUP_TABLES, 0));
    _group_queries->setText(0, group_text(GROUP_QUERIES, 0));
    _group_views->setText(0, group_text(GROUP_VIEWS, 0));
    if (!_db || !_db->is_open()) return;

    const Logger log("kalvento.ui.sidebar");
    const auto drag_flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;

    QStringList tables;
    // Each listing fails on its own. An exception is logged at debug level and leaves only its own
    // group empty; the other groups are still filled.
    try {
        tables = _db->get_tables();
    } catch (const std::exception& e) {
        log.debug(QStringLiteral("listing tables failed: %1").arg(error_text(e)));
    }
    for (const QString& name : tables) {
        // The two leading spaces are for display only. NAME_ROLE keeps the bare name that the
        // signals and drag payloads use.
        auto* item = new QTreeWidgetItem(_group_tables, QStringList{QStringLiteral("  ") + name}, ITEM_TYPE_TABLE);
        item->setData(0, NAME_ROLE, name);
        item->setToolTip(0, QStringLiteral("Tabelle: %1\nDoppelklick → Datenblattansicht\n"
                                           "Ziehen in QBE → Tabelle zum Abfrageentwurf hinzufügen\n"
                                           "Rechtsklick → weitere Optionen")
                                .arg(name));
        item->setFlags(drag_flags);
    }
    // The count comes from the children actually added, so a failed listing shows 0.
    _group_tables->setText(0, group_text(GROUP_TABLES, _group_tables->childCount()));

    std::vector<SavedQuery> queries;
    try {
        queries = _db->metadata().get_saved_queries();
    } catch (const std::exception& e) {
        log.debug(QStringLiteral("listing saved queries failed: %1").arg(error_text(e)));
    }
    for (const SavedQuery& q : queries) {
        // A query counts as a QBE design only when it has a stored, non-empty state. An absent or
        // empty state marks it as plain SQL with the ✎ mark.
        const bool design = q.qbe_state.has_value() && !q.qbe_state->isEmpty();
        const QString mark = design ? QStringLiteral("⊞") : QStringLiteral("✎");
        const QString kind = design ? QStringLiteral("QBE-Abfrage") : QStringLiteral("SQL-Abfrage");
        auto* item = new QTreeWidgetItem(_group_queries, QStringList{mark + QStringLiteral("  ") + q.name},
                                         ITEM_TYPE_QUERY);
        item->setData(0, NAME_ROLE, q.name);
        // DESIGN_ROLE later decides whether the context menu offers copying the query as SQL.
        item->setData(0, DESIGN_ROLE, design);
        item->setToolTip(0, QStringLiteral("%1: %2\nDoppelklick → Abfrage öffnen\n"
                                           "Ziehen in QBE → Abfrage als Quelle hinzufügen (sofern als View gespeichert)")
                                .arg(kind, q.name));
        item->setFlags(drag_flags);
    }
    _group_queries->setText(0, group_text(GROUP_QUERIES, _group_queries->childCount()));

    std::vector<ForeignView> views;
    try {
        views = _db->get_foreign_views();
    } catch (const std::exception& e) {
        log.debug(QStringLiteral("listing views failed: %1").arg(error_text(e)));
    }
    for (const ForeignView& v : views) {
        auto* item = new QTreeWidgetItem(_group_views, QStringList{QStringLiteral("  ") + v.name}, ITEM_TYPE_VIEW);
        item->setData(0, NAME_ROLE, v.name);
        item->setToolTip(0, QStringLiteral("Ansicht: %1\nDoppelklick → Datenblattansicht (nur lesen)\n"
                                           "Ziehen in QBE → Ansicht zum Abfrageentwurf hinzufügen\n"
                                           "Rechtsklick → weitere Optionen")
                                .arg(v.name));
        item->setFlags(drag_flags);
    }
    _group_views->setText(0, group_text(GROUP_VIEWS, _group_views->childCount()));

    for (QTreeWidgetItem* g : {_group_tables, _group_queries, _group_views}) g->setExpanded(true);
}

std::optional<QByteArray> Sidebar::drag_payload(const QTreeWidgetItem* item)
{
    if (!item) return std::nullopt;
    const QString name = item->data(0, NAME_ROLE).toString();
    QString payload;
    // Tables and views send their bare name, and a query's name gets VIEW_PREFIX. Every other
    // type, groups included, gives no payload.
    switch (item->type()) {
    case ITEM_TYPE_TABLE:
    case ITEM_TYPE_VIEW:
        payload = name;
        break;
    case ITEM_TYPE_QUERY:
        if (name.isEmpty()) return std::nullopt;
        payload = VIEW_PREFIX + name;
        break;
    default:
        return std::nullopt;
    }
    // A table or view with an empty name also gives nothing here. A non-empty payload goes out
    // UTF-8 encoded.
    if (payload.isEmpty()) return std::nullopt;
    return payload.toUtf8();
}

void Sidebar::_on_double_click(QTreeWidgetItem* item, int /*column*/)
{
    if (!item) return;
    const QString name = item->data(0, NAME_ROLE).toString();
    // Group rows fall through to the default branch and emit nothing.
    switch (item->type()) {
    case ITEM_TYPE_TABLE:
        emit open_table_datasheet(name);
        break;
    case ITEM_TYPE_QUERY:
        emit open_query(name);
        break;
    case ITEM_TYPE_VIEW:
        emit open_view(name);
        break;
    default:
        break;
    }
}

namespace {

QAction* add_entry(QMenu* menu, const QString& text, const QString& tooltip = QString())
{
    QAction* a = menu->addAction(text);
    // With an empty tooltip argument, the action's tooltip is left as it is.
    if (!tooltip.isEmpty()) a->setToolTip(tooltip);
    return a;
}

}  // namespace

QMenu* Sidebar::_build_context_menu(QTreeWidgetItem* item, QWidget* parent)
{
    if (!item) return nullptr;
    // The unique_ptr frees the menu when no entries were added. release hands ownership to the
    // caller only for a non-empty menu.
    auto menu = std::make_unique<QMenu>(parent);
    const QString name = item->data(0, NAME_ROLE).toString();
    switch (item->type()) {
    case ITEM_TYPE_GROUP:
        // Only the tables and queries groups get entries. The views group gets none, so
        // right-clicking it opens no menu.
        _add_group_entries(menu.get(), item);
        break;
    case ITEM_TYPE_TABLE:
        _add_table_entries(menu.get(), name);
        break;
    case ITEM_TYPE_VIEW:
        _add_view_entries(menu.get(), name);
        break;
    case ITEM_TYPE_QUERY:
        _add_query_entries(menu.get(), name, item->data(0, DESIGN_ROLE).toBool());
        break;
    default:
        break;
    }
    if (menu->actions().isEmpty()) return nullptr;
    return menu.release();
}

void Sidebar::_add_export_menu(QMenu* menu, const QString& name, const QString& sql_label, ExportSignal signal)
{
    QMenu* sub = menu->addMenu(QStringLiteral("📤  Exportieren"));
    // CSV and Excel have fixed labels. Only the SQL entry's label comes from the caller:
    // "SQL-Dump…" for tables, "SQL…" for queries.
    const std::pair<QString, QString> formats[] = {
        {QStringLiteral("CSV…"), QStringLiteral("csv")},
        {QStringLiteral("Excel…"), QStringLiteral("xlsx")},
        {sql_label, QStringLiteral("sql")},
    };
    for (const auto& [label, format] : formats) {
        // Each lambda copies the name, the format and the signal pointer, so it stays valid after
        // the builder returns. For table "Kunden", the Excel entry emits export_table("Kunden",
        // "xlsx").
        connect(sub->addAction(label), &QAction::triggered, this,
                [this, name, format, signal] { emit(this->*signal)(name, format); });
    }
}

void Sidebar::_add_group_entries(QMenu* menu, const QTreeWidgetItem* group)
{
    if (group == _group_tables) {
        connect(add_entry(menu, QStringLiteral("➕  Neue Tabelle…"),
                          QStringLiteral("Erstellt eine neue, leere Tabelle in der Datenbank")),
                &QAction::triggered, this, &Sidebar::new_table_requested);
    } else if (group == _group_queries) {
        connect(add_entry(menu, QStringLiteral("➕  Neue SQL-Abfrage…"),
                          QStringLiteral("Öffnet den SQL-Editor für eine neue Abfrage")),
                &QAction::triggered, this, &Sidebar::new_query_requested);
        connect(add_entry(menu, QStringLiteral("🎨  Neuer Abfrageentwurf (QBE)…"),
                          QStringLiteral("Öffnet den grafischen Abfrageentwurf")),
                &QAction::triggered, this, &Sidebar::new_qbe_requested);
    }
    // The groups' commands make something new in the open database.
    const bool db_open = _db && _db->is_open();
    // The entries stay visible without an open database, but they are all disabled. For the views
    // group the loop has nothing to do.
    for (QAction* a : menu->actions()) a->setEnabled(db_open);
}

void Sidebar::_add_table_entries(QMenu* menu, const QString& name)
{
    // Table entries emit their signal directly, except delete, which asks for confirmation first.
    connect(add_entry(menu, QStringLiteral("🗃  Datenblattansicht öffnen")), &QAction::triggered, this,
            [this, name] { emit open_table_datasheet(name); });
    connect(add_entry(menu, QStringLiteral("🔧  Entwurfsansicht öffnen")), &QAction::triggered, this,
            [this, name] { emit open_table_design(name); });
    menu->addSeparator();
    connect(add_entry(menu, QStringLiteral("✏️  Umbenennen…")), &QAction::triggered, this,
            [this, name] { emit rename_table(name); });
    connect(add_entry(menu, QStringLiteral("📑  Kopieren")), &QAction::triggered, this,
            [this, name] { emit copy_table(name); });
    // The tooltip only describes the reimport. The sidebar itself just emits reimport_table with
    // the name.
    connect(add_entry(menu, QStringLiteral("🔄  Neu importieren (überschreiben)…"),
                      QStringLiteral("Löscht alle Zeilen dieser Tabelle und wiederholt den Import\n"
                                     "mit der gespeicherten Importspezifikation.\n"
                                     "Die Tabellenstruktur bleibt erhalten. Backup wird automatisch angelegt.")),
            &QAction::triggered, this, [this, name] { emit reimport_table(name); });
    _add_export_menu(menu, name, QStringLiteral("SQL-Dump…"), &Sidebar::export_table);
    menu->addSeparator();
    connect(add_entry(menu, QStringLiteral("🗑  Tabelle löschen")), &QAction::triggered, this,
            [this, name] { _confirm_delete_table(name); });
}

void Sidebar::_add_view_entries(QMenu* menu, const QString& name)
{
    // This entry emits the same open_view signal as a double-click on the view.
    connect(add_entry(menu, QStringLiteral("🔎  Im SQL-Editor öffnen")), &QAction::triggered, this,
            [this, name] { emit open_view(name); });
    menu->addSeparator();
    connect(add_entry(menu, QStringLiteral("📥  Als Abfrage übernehmen"),
                      QStringLiteral("Speichert die View-Definition als Kalvento-Abfrage.\n"
                                     "Die Original-View bleibt erhalten.")),
            &QAction::triggered, this, [this, name] { emit adopt_view(name); });
    menu->addSeparator();
    connect(add_entry(menu, QStringLiteral("✏️  Umbenennen...")), &QAction::triggered, this,
            [this, name] { emit rename_view(name); });
    connect(add_entry(menu, QStringLiteral("🗑  Ansicht löschen")), &QAction::triggered, this,
            [this, name] { _confirm_delete_view(name); });
}

void Sidebar::_add_query_entries(QMenu* menu, const QString& name, bool has_design)
{
    connect(add_entry(menu, QStringLiteral("🔍  Abfrage öffnen")), &QAction::triggered, this,
            [this, name] { emit open_query(name); });
    menu->addSeparator();
    connect(add_entry(menu, QStringLiteral("✏️  Umbenennen…")), &QAction::triggered, this,
            [this, name] { emit rename_query(name); });
    connect(add_entry(menu, QStringLiteral("📑  Kopieren")), &QAction::triggered, this,
            [this, name] { emit copy_query(name); });
    // has_design comes from DESIGN_ROLE, so this entry appears only for queries stored with a
    // non-empty QBE state.
    if (has_design) {
        connect(add_entry(menu, QStringLiteral("✎  Als SQL-Abfrage kopieren"),
                          QStringLiteral("Speichert den QBE-generierten SQL-Text als neue, reine\n"
                                         "SQL-Abfrage (ohne grafischen Entwurf).\n"
                                         "Name-Vorschlag: sql_[Name]")),
                &QAction::triggered, this, [this, name] { emit copy_query_as_sql(name); });
    }
    _add_export_menu(menu, name, QStringLiteral("SQL…"), &Sidebar::export_query);
    menu->addSeparator();
    connect(add_entry(menu, QStringLiteral("🗑  Abfrage löschen")), &QAction::triggered, this,
            [this, name] { _confirm_delete_query(name); });
}

void Sidebar::_on_context_menu(const QPoint& position)
{
    // A right-click on empty space gives a null item, and _build_context_menu then returns no
    // menu.
    QTreeWidgetItem* item = _tree->itemAt(position);
    std::unique_ptr<QMenu> menu(_build_context_menu(item, this));
    if (!menu) return;
    // The menu opens at the cursor, and exec blocks until it closes. The unique_ptr then deletes
    // it, after any chosen action has already fired.
    menu->exec(QCursor::pos());
}

// The delete questions: "Nein" is the default and the answer of Escape; at least 480
// pixels wide.
void Sidebar::_confirm_delete_table(const QString& name)
{
    // delete_table is emitted only on a yes. Any other answer leaves the table untouched.
    if (dialog_seam::ask_yes_no(this, QStringLiteral("Tabelle löschen"),
                                QStringLiteral("Tabelle «%1» wirklich löschen?\n\n"
                                               "Alle Daten gehen verloren und können nicht wiederhergestellt werden.")
                                    .arg(name),
                                dialog_seam::Answer::No, QMessageBox::Warning, 480))
        emit delete_table(name);
}

void Sidebar::_confirm_delete_view(const QString& name)
{
    if (dialog_seam::ask_yes_no(this, QStringLiteral("Ansicht löschen"),
                                QStringLiteral("Ansicht «%1» wirklich löschen?\n\n"
                                               "Die View-Definition wird dauerhaft aus der Datenbank entfernt.")
                                    .arg(name),
                                dialog_seam::Answer::No, QMessageBox::Warning, 480))
        emit delete_view(name);
}

void Sidebar::_confirm_delete_query(const QString& name)
{
    // Unlike tables and views, deleting a query asks with the question icon rather than the
    // warning icon.
    if (dialog_seam::ask_yes_no(this, QStringLiteral("Abfrage löschen"),
                                QStringLiteral("Gespeicherte Abfrage «%1» löschen?").arg(name), dialog_seam::Answer::No,
                                QMessageBox::Question, 480))
        emit delete_query(name);
}
