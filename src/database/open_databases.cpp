/*
 * Keeps a process-wide registry of the database files held open, keyed by canonical path with a
 * count of connections on each, together with a note for each such file found damaged. One mutex
 * guards both maps. Every register must be matched by an unregister: only when the count falls to
 * zero is the entry dropped, and the damage note with it. Every lookup first canonicalises its
 * argument, so a link or a relative spelling of an open file still matches its entry.
 */
#include "database/open_databases.h"

#include <QFileInfo>

#include <map>
#include <mutex>

namespace {

// Function-local statics are built on first use, so the mutex and the maps need no order of static
// initialisation across files.
std::mutex& lock()
{
    static std::mutex m;
    return m;
}

// Canonical path of each open database, with the number of connections on it.
std::map<QString, int>& open_files()
{
    static std::map<QString, int> files;
    return files;
}

// The notes of damaged open databases, by canonical path.
std::map<QString, QString>& damaged_files()
{
    static std::map<QString, QString> files;
    return files;
}

// The canonical path resolves links by stat() alone; a file that doesn't exist yet keeps
// its absolute path.
QString canonical(const QString& path)
{
    const QFileInfo info(path);
    const QString resolved = info.canonicalFilePath();
    // canonicalFilePath gives an empty string for a path that does not exist, so a database not
    // yet created is keyed by its absolute path.
    return resolved.isEmpty() ? info.absoluteFilePath() : resolved;
}

}  // namespace

void register_open_database(const QString& path)
{
    const QString key = canonical(path);
    const std::lock_guard guard(lock());
    ++open_files()[key];
}

void unregister_open_database(const QString& path)
{
    const QString key = canonical(path);
    const std::lock_guard guard(lock());
    const auto it = open_files().find(key);
    // A path that was never registered is ignored. When the count reaches zero, the entry and any
    // damage note on the same key go together.
    if (it != open_files().end() && --it->second <= 0) {
        open_files().erase(it);
        damaged_files().erase(key);
    }
}

void note_damaged_database(const QString& path, const QString& note)
{
    const QString key = canonical(path);
    const std::lock_guard guard(lock());
    damaged_files()[key] = note;
}

std::optional<QString> damaged_database_note(const QString& path)
{
    const QString key = canonical(path);
    const std::lock_guard guard(lock());
    const auto it = damaged_files().find(key);
    if (it == damaged_files().end()) return std::nullopt;
    return it->second;
}

bool is_open_database_file(const QString& path)
{
    const QString candidate = canonical(path);
    const std::lock_guard guard(lock());
    for (const auto& [file, count] : open_files()) {
        if (candidate == file) return true;
        // Example: with /data/x.db open, /data/x.db-wal and /data/x.db-journal match, while
        // /data/x.db-other does not.
        for (const char* side : {"-wal", "-shm", "-journal"})
            if (candidate == file + QLatin1String(side)) return true;
    }
    return false;
}

bool holds_open_database(const QString& path)
{
    if (is_open_database_file(path)) return true;
    QString folder = canonical(path);
    // The trailing slash keeps /data/db from matching an open /data/db2/x.db. A side file inside
    // the folder counts through its database's entry, which shares the folder prefix.
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    const std::lock_guard guard(lock());
    for (const auto& [file, count] : open_files())
        if (file.startsWith(folder)) return true;
    return false;
}
