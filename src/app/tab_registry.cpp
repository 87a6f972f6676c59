/*
 * Keeps the main window's tab keys and widgets as an ordered list of pairs searched linearly, and
 * derives the keys and titles of query tabs. Saved queries use the key "kind_name", and new ones
 * put NEW_PREFIX in front of that.
 */
#include "app/tab_registry.h"

#include <algorithm>

namespace {

// New-query tabs live in a namespace of their own ("neu_sql_3"), apart from the keys of
// saved queries ("sql_{name}"), so that a saved query named "neu_3" never meets them.
const QString NEW_PREFIX = QStringLiteral("neu_");

}  // namespace

QWidget* TabRegistry::tab_for_key(const QString& key) const
{
    // The first matching entry wins; add does not reject a repeated key.
    for (const auto& [k, w] : _entries)
        if (k == key) return w;
    return nullptr;
}

QString TabRegistry::key_for_tab(const QWidget* widget) const
{
    for (const auto& [k, w] : _entries)
        if (w == widget) return k;
    return QString();
}

QStringList TabRegistry::keys() const
{
    QStringList keys;
    for (const auto& entry : _entries) keys.append(entry.first);
    return keys;
}

void TabRegistry::add(const QString& key, QWidget* widget) { _entries.emplace_back(key, widget); }

bool TabRegistry::remove(const QWidget* widget)
{
    // Every entry of the widget is removed, and the count returned by erase_if gives the result.
    return std::erase_if(_entries, [widget](const Entry& entry) { return entry.second == widget; }) > 0;
}

void TabRegistry::rekey(const QWidget* widget, const QString& new_key)
{
    for (auto& entry : _entries)
        if (entry.second == widget) entry.first = new_key;
}

std::vector<TabRegistry::Entry> TabRegistry::take_all() { return std::exchange(_entries, {}); }

QString TabRegistry::query_tab_key(const QString& kind, const QString& name) { return kind + QLatin1Char('_') + name; }

QString TabRegistry::query_tab_title(const QString& kind, const QString& name)
{
    return (kind == QLatin1String("qbe") ? QStringLiteral("  🎨 ") : QStringLiteral("  🔍 ")) + name;
}

bool TabRegistry::is_kind(const QString& key, const QString& kind)
{
    // For kind "sql", both "sql_Umsatz" and "neu_sql_2" match, but "qbe_X" does not.
    return key.startsWith(kind + QLatin1Char('_')) || key.startsWith(NEW_PREFIX + kind + QLatin1Char('_'));
}

std::pair<QString, int> TabRegistry::next_new_query_key(const QString& kind) const
{
    // Numbering starts one past the count of open tabs of this kind, saved ones included, and then
    // skips taken keys. With "sql_A" and "neu_sql_1" open, n starts at 3 and gives "neu_sql_3".
    int n = 1;
    for (const auto& entry : _entries)
        if (is_kind(entry.first, kind)) ++n;
    const QString prefix = NEW_PREFIX + kind + QLatin1Char('_');
    while (tab_for_key(prefix + QString::number(n))) ++n;
    return {prefix + QString::number(n), n};
}
