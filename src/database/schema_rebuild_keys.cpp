// The rebuild's foreign-key checks: violations of the table's own keys and orphans in
// other tables, each compared with the state before.
#include "database/schema_rebuild_steps.h"

#include <sqlite3.h>

namespace rebuild_support {
// Rows of `table` that violate one of its own keys, counted per key. A key is known by
// its referenced table and column lists, so that the count before the rebuild (old
// names carried to the new ones, `before`) meets the count after it. Throws SqliteError
// when a key does not match its referenced table.
std::map<QString, qint64> Rebuild::own_violations(const QString& table, bool before,
                                                  std::map<qint64, QString>* signatures) const
{
    std::map<qint64, QString> signature;
    std::map<qint64, std::pair<QStringList, QStringList>> columns;  // id → (from, to)
    std::map<qint64, QString> parent;
    std::set<qint64> gone;
    for (const Row& r : SqlRunner::run(_raw, QStringLiteral("SELECT id, \"table\", \"from\", \"to\" FROM "
                                                          "pragma_foreign_key_list(?) ORDER BY id, seq"),
                                       {table})
                            .fetchall()) {
        const qint64 id = r[0].to_int();
        const QString referenced = r[1].to_text();
        const bool self = ascii_equals_ci(referenced, _table) || ascii_equals_ci(referenced, _target);
        parent[id] = self ? QStringLiteral("\x01") : ascii_lower(referenced);
        QString from = r[2].to_text();
        QString to = r[3].is_null() ? QString() : r[3].to_text();
        if (before) {
            const std::optional<QString> now = final_name_of(from);
            if (!now)
                gone.insert(id);
            from = now.value_or(from);
            if (self && !to.isEmpty())
                to = final_name_of(to).value_or(to);
        }
        columns[id].first << ascii_lower(from);
        columns[id].second << ascii_lower(to);
    }
    for (const auto& [id, pair] : columns)
        signature[id] = parent[id] + u'\x1f' + pair.first.join(u',') + u'\x1f' + pair.second.join(u',');
    if (signatures)
        *signatures = signature;
    std::map<QString, qint64> counts;
    for (const Row& r : SqlRunner::run(_raw, QStringLiteral("SELECT fkid, COUNT(*) FROM pragma_foreign_key_check(?) "
                                                          "GROUP BY fkid"),
                                       {table})
                            .fetchall()) {
        const qint64 id = r[0].to_int();
        if (!gone.count(id) && signature.count(id))
            counts[signature[id]] += r[1].to_int();
    }
    return counts;
}

// The keys of `child` that point at `parent`, one line each: "„c“.„x“ → „p“.„y“".
QStringList Rebuild::key_lines(const QString& child, const QString& parent) const
{
    QStringList lines;
    try {
        for (const Row& r : SqlRunner::run(_raw, QStringLiteral("SELECT \"table\", \"from\", \"to\" FROM "
                                                              "pragma_foreign_key_list(?)"),
                                           {child})
                                .fetchall()) {
            if (!ascii_equals_ci(r[0].to_text(), parent))
                continue;
            lines << QStringLiteral("„") + child + QStringLiteral("“.„") + r[1].to_text() + QStringLiteral("“ → „") +
                         r[0].to_text() + QStringLiteral("“") +
                         (r[2].is_null() ? QString() : QStringLiteral(".„") + r[2].to_text() + QStringLiteral("“"));
        }
    } catch (const SqliteError& e) {
        log_rebuild.debug(QStringLiteral("Keys of %1 not listed: %2").arg(child, e.message()));
    }
    return lines;
}

// Tables other than the rebuilt one whose keys point at it.
QStringList Rebuild::child_tables() const
{
    QStringList tables;
    for (const Row& r : SqlRunner::run(_raw, QStringLiteral("SELECT m.name, f.\"table\" FROM sqlite_master AS m, "
                                                          "pragma_foreign_key_list(m.name) AS f WHERE m.type = "
                                                          "'table'"))
                            .fetchall()) {
        const QString child = r[0].to_text();
        const QString parent = r[1].to_text();
        if ((ascii_equals_ci(parent, _target) || ascii_equals_ci(parent, _table)) &&
            !ascii_equals_ci(child, _table) && !ascii_equals_ci(child, _target) && !tables.contains(child))
            tables << child;
    }
    return tables;
}

// Rows of `child` whose key to the rebuilt table points nowhere; throws SqliteError
// when the key does not match the table at all.
qint64 Rebuild::orphans_of(const QString& child) const
{
    const auto row = SqlRunner::run(_raw, QStringLiteral("SELECT COUNT(*) FROM pragma_foreign_key_check(?1) WHERE "
                                                       "\"parent\" = ?2 COLLATE NOCASE OR \"parent\" = ?3 COLLATE "
                                                       "NOCASE"),
                                    {child, _table, _target})
                         .fetchone();
    return row ? (*row)[0].to_int() : 0;
}

// Orphans that other tables held before the rebuild (-1: their key did not match).
void Rebuild::count_orphans_before()
{
    for (const QString& child : child_tables()) {
        pulse();
        try {
            _orphans_before.emplace_back(child, orphans_of(child));
        } catch (const SqliteError&) {
            _orphans_before.emplace_back(child, -1);
        }
    }
}

// The rebuilt table's own keys, and every key elsewhere that points at it. Rows of
// other tables that pointed nowhere before, and keys that did not match before, are
// not this rebuild's doing.
void Rebuild::check_foreign_keys()
{
    QStringList tables = {_target};
    tables << child_tables();
    for (const QString& child : tables) {
        qint64 before = 0;
        for (const auto& [name, count] : _orphans_before) {
            if (name == child)
                before = count;
        }
        bool violation = false;
        std::set<qint64> broken_keys;  // of the rebuilt table, by id
        try {
            if (child == _target) {
                // Rows that broke a key of the table before do not block; new ones do.
                std::map<qint64, QString> signatures;
                for (const auto& [key, count] : own_violations(_target, false, &signatures)) {
                    const auto it = _own_violations_before.find(key);
                    if (count > (it == _own_violations_before.end() ? 0 : it->second)) {
                        violation = true;
                        for (const auto& [id, signature] : signatures) {
                            if (signature == key)
                                broken_keys.insert(id);
                        }
                    }
                }
            } else {
                violation = before >= 0 && orphans_of(child) > before;
            }
        } catch (const SqliteError& e) {
            if (before < 0 || (child == _target && _own_mismatch_before))
                continue;
            // "foreign key mismatch - "child" referencing "parent""
            static thread_local const QRegularExpression parent_of(QStringLiteral("referencing \"(.*)\"$"));
            const QRegularExpressionMatch m = parent_of.match(e.message());
            const QString parent = m.hasMatch() ? m.captured(1) : _target;
            QString keys;
            for (const QString& line : key_lines(child, parent))
                keys += QStringLiteral("\n  ") + line;
            throw DatabaseError(FAILED + QStringLiteral("Der Fremdschlüssel der Tabelle „") + child +
                                QStringLiteral("“ passt nicht zur Tabelle „") + parent +
                                QStringLiteral("“: Die referenzierte Spalte fehlt dort oder ist weder "
                                               "Primärschlüssel noch eindeutig (UNIQUE).") +
                                (keys.isEmpty() ? QString() : QStringLiteral("\nBetroffen:") + keys) +
                                QStringLiteral("\nBitte zuerst den Fremdschlüssel ändern oder entfernen.\n(Original: ") +
                                e.message() + u')');
        }
        if (!violation)
            continue;
        if (child == _target)
            throw DatabaseError(FAILED + QStringLiteral("FOREIGN KEY constraint failed") + own_violation_text(broken_keys));
        throw DatabaseError(FAILED + QStringLiteral("FOREIGN KEY constraint failed\n\nDatensätze der Tabelle „") +
                            child + QStringLiteral("“ verweisen nach der Änderung auf nicht vorhandene Datensätze "
                                                   "von „") +
                            _target + QStringLiteral("“."));
    }
}

// The first row of the rebuilt table that breaks one of the keys `ids`, in German:
// "Datensätze der Tabelle „t“ verweisen über „c“ auf nicht vorhandene Datensätze von
// „p“ (zum Beispiel der Wert 'x')." Empty when the check gives no such row.
QString Rebuild::own_violation_text(const std::set<qint64>& ids) const
{
    try {
        for (const Row& r : SqlRunner::run(_raw, QStringLiteral("SELECT rowid, \"parent\", fkid FROM "
                                                              "pragma_foreign_key_check(?)"),
                                           {_target})
                                .fetchall()) {
            if (!ids.count(r[2].to_int()))
                continue;
            QStringList columns;
            for (const Row& k : SqlRunner::run(_raw, QStringLiteral("SELECT \"from\" FROM pragma_foreign_key_list(?) "
                                                                  "WHERE id = ? ORDER BY seq"),
                                               {_target, r[2]})
                                    .fetchall())
                columns << k[0].to_text();
            if (columns.isEmpty())
                continue;
            QString example;
            const QString rowid = rowid_name(_target);
            if (!r[0].is_null() && !rowid.isEmpty()) {
                QStringList quoted;
                for (const QString& column : columns)
                    quoted << quote_identifier(column);
                const auto values = SqlRunner::run(_raw, QStringLiteral("SELECT ") + quoted.join(QStringLiteral(", ")) +
                                                           QStringLiteral(" FROM ") + quote_identifier(_target) +
                                                           QStringLiteral(" WHERE ") + rowid + QStringLiteral(" = ?"),
                                                   {r[0]})
                                        .fetchone();
                if (values) {
                    QStringList texts;
                    for (const SqlValue& v : values->values())
                        texts << py_repr(value_text(v));
                    example = (texts.size() == 1 ? QStringLiteral(" (zum Beispiel der Wert ")
                                                 : QStringLiteral(" (zum Beispiel die Werte ")) +
                              texts.join(QStringLiteral(", ")) + u')';
                }
            }
            return QStringLiteral("\n\nDatensätze der Tabelle „") + _target + QStringLiteral("“ verweisen über „") +
                   columns.join(QStringLiteral("“, „")) + QStringLiteral("“ auf nicht vorhandene Datensätze von „") +
                   r[1].to_text() + QStringLiteral("“") + example + u'.';
        }
    } catch (const SqliteError& e) {
        log_rebuild.debug(QStringLiteral("Rows breaking keys of %1 not named: %2").arg(_target, e.message()));
    }
    return QString();
}

}  // namespace rebuild_support
