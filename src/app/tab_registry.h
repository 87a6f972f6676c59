#pragma once
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

class QWidget;

// The main window's open views by key ("datasheet_T", "design_T", "sql_{name}",
// "qbe_{name}", "neu_sql_3", "schema_diagram", "welcome"), in order of registration: the
// window fans changes out in that order. It holds the views, it does not own them.
class TabRegistry {
public:
    using Entry = std::pair<QString, QWidget*>;

    // The registered view under `key`, or nullptr.
    QWidget* tab_for_key(const QString& key) const;
    // The key under which `widget` is registered, or an empty text.
    QString key_for_tab(const QWidget* widget) const;
    const std::vector<Entry>& entries() const { return _entries; }
    QStringList keys() const;

    void add(const QString& key, QWidget* widget);
    // Drops the entry of `widget`; false when it was not registered.
    bool remove(const QWidget* widget);
    // Gives a registered view a new key.
    void rekey(const QWidget* widget, const QString& new_key);
    // Every entry, in order; the registry is empty afterwards.
    std::vector<Entry> take_all();

    // Key of a saved query's tab: kind "sql" or "qbe".
    static QString query_tab_key(const QString& kind, const QString& name);
    // Title of a query tab of kind "sql" or "qbe", new or saved: the kind's icon and the
    // name ("  🔍 SQL 1", "  🎨 Umsatz").
    static QString query_tab_title(const QString& kind, const QString& name);
    // Whether `key` is a saved or a new query tab of kind "sql" or "qbe".
    static bool is_kind(const QString& key, const QString& kind);
    // Key and number of the next new-query tab of kind "sql" or "qbe"; new tabs have a
    // namespace of their own, so no saved query name can collide with them.
    std::pair<QString, int> next_new_query_key(const QString& kind) const;

private:
    std::vector<Entry> _entries;
};
