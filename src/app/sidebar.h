#pragma once
#include <QByteArray>
#include <QString>
#include <QTreeWidget>
#include <QWidget>
#include <optional>

#include "ui/common/mime_types.h"

class DatabaseManager;
class QMenu;
class QTreeWidgetItem;

namespace detail {
// The sidebar's tree; starts drags with the table payload.
class SidebarTree : public QTreeWidget {
public:
    using QTreeWidget::QTreeWidget;

protected:
    void startDrag(Qt::DropActions supported) override;
};
}  // namespace detail

// Navigation pane: tables, saved queries and foreign views of the open database in
// three groups. It never changes the database: every command becomes a signal.
class Sidebar : public QWidget {
    Q_OBJECT

public:
    static constexpr int ITEM_TYPE_TABLE = QTreeWidgetItem::UserType + 1;
    static constexpr int ITEM_TYPE_QUERY = QTreeWidgetItem::UserType + 2;
    static constexpr int ITEM_TYPE_GROUP = QTreeWidgetItem::UserType + 3;
    static constexpr int ITEM_TYPE_VIEW = QTreeWidgetItem::UserType + 4;
    // Item data roles: the object's name; on queries, whether a design state is stored.
    static constexpr int NAME_ROLE = Qt::UserRole;
    static constexpr int DESIGN_ROLE = Qt::UserRole + 1;

    explicit Sidebar(DatabaseManager* db, QWidget* parent = nullptr);

    void set_db(DatabaseManager* db);
    void refresh();

    QTreeWidget* tree() const { return _tree; }
    QTreeWidgetItem* group_tables() const { return _group_tables; }
    QTreeWidgetItem* group_queries() const { return _group_queries; }
    QTreeWidgetItem* group_views() const { return _group_views; }

    // The drag payload of an item, or none when it cannot be dragged.
    static std::optional<QByteArray> drag_payload(const QTreeWidgetItem* item);

    // For tests only: the context menu of an item without showing it.
    struct TestHook {
        explicit TestHook(Sidebar& sidebar) : _sidebar(sidebar) {}
        QMenu* context_menu(QTreeWidgetItem* item, QWidget* parent) { return _sidebar._build_context_menu(item, parent); }

    private:
        Sidebar& _sidebar;
    };

signals:
    void open_table_datasheet(const QString& table);
    void open_table_design(const QString& table);
    void rename_table(const QString& table);
    void copy_table(const QString& table);
    void export_table(const QString& table, const QString& format);
    void delete_table(const QString& table);
    void reimport_table(const QString& table);
    void open_query(const QString& query);
    void rename_query(const QString& query);
    void copy_query(const QString& query);
    void copy_query_as_sql(const QString& query);
    void export_query(const QString& query, const QString& format);
    void delete_query(const QString& query);
    void new_table_requested();
    void new_query_requested();
    void new_qbe_requested();
    void open_view(const QString& view);
    void adopt_view(const QString& view);
    void rename_view(const QString& view);
    void delete_view(const QString& view);

private slots:
    void _on_double_click(QTreeWidgetItem* item, int column);
    void _on_context_menu(const QPoint& position);

private:
    // The context menu of an item (nullptr when it has no entries); the caller owns it.
    QMenu* _build_context_menu(QTreeWidgetItem* item, QWidget* parent);
    void _confirm_delete_table(const QString& name);
    void _confirm_delete_view(const QString& name);
    void _confirm_delete_query(const QString& name);
    void _setup_ui();
    QTreeWidgetItem* _make_group(const QString& text);
    // The parts of the context menu: an item's entries by kind, and the export submenu.
    using ExportSignal = void (Sidebar::*)(const QString&, const QString&);
    void _add_export_menu(QMenu* menu, const QString& name, const QString& sql_label, ExportSignal signal);
    void _add_group_entries(QMenu* menu, const QTreeWidgetItem* group);
    void _add_table_entries(QMenu* menu, const QString& name);
    void _add_view_entries(QMenu* menu, const QString& name);
    void _add_query_entries(QMenu* menu, const QString& name, bool has_design);

    DatabaseManager* _db;
    detail::SidebarTree* _tree = nullptr;
    QTreeWidgetItem* _group_tables = nullptr;
    QTreeWidgetItem* _group_queries = nullptr;
    QTreeWidgetItem* _group_views = nullptr;
};
