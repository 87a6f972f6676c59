#pragma once
#include <QString>

// What the main window asks of a view shown in one of its tabs. Views derive from
// QWidget (or a subclass) and from this plain interface; every operation has a
// harmless default, so a view implements only what it offers.
class TabView {
public:
    virtual ~TabView() = default;
    // Design views, SQL editors and query designers report unsaved work.
    virtual bool has_unsaved_changes() const { return false; }
    // The view's save operation (design view: save, editors: _on_save); true on success.
    virtual bool save_view() { return true; }
    // Reload from the database (datasheets, schema diagram).
    virtual void refresh() {}
    // Re-apply colours after a theme change.
    virtual void refresh_theme() {}
    // F5 while this view is the current tab; false lets the main window refresh the sidebar.
    virtual bool handle_f5() { return false; }
    // After a change of the database structure: SQL editors renew their completion lists,
    // query designers their table lists.
    virtual void refresh_completions() {}
    virtual void refresh_schema() {}
    // Ends a live result (a statement still open on the shared connection) before the
    // main window drops a table, restores a backup or closes the database.
    virtual void close_live_results() {}
    // Commits a data change whose returned rows are still being read (an SQL editor's
    // INSERT … RETURNING of more than one page) before another view runs a statement: while
    // that statement is open no other statement can commit on the shared connection.
    virtual void finish_pending_writes() {}
    // A saved query shown in this view was renamed.
    virtual void set_query_name(const QString& name) { (void)name; }
};
