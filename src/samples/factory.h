#pragma once
#include <QString>
#include <vector>

class DatabaseManager;

// The built-in teaching databases. Each is one SQL script (foreign keys on, tables, then
// rows table by table) written onto a new database file; no database file is shipped.
//
// Use from the UI:
//   for (const SampleDbInfo& s : SAMPLE_DBS)       // start-page buttons, in this order
//       button text "{s.icon}  {s.name}", tooltip ... + s.description
//   if (const SampleDbInfo* s = find_sample_db(key)) ...   // nullptr for an unknown key
//   create_sample_db(key, path);   // then DatabaseManager::open(path)
struct SampleDbInfo {
    QString key;          // identifier; proposed file name "kalvento_{key}.db"
    QString name;         // start-page button text
    QString description;  // tooltip, several lines joined by "\n"
    QString icon;         // one emoji shown before the name
    // Fills an open database with the sample's tables and rows (runs the whole script) in
    // one transaction, or a savepoint inside one the caller has pending. Throws
    // DatabaseError; nothing of the sample stays then.
    void (*create_fn)(DatabaseManager& db) = nullptr;
};

// "schule", "bibliothek", "onlineshop", in the order of the start-page buttons.
extern const std::vector<SampleDbInfo> SAMPLE_DBS;

// The sample with this key, or nullptr.
const SampleDbInfo* find_sample_db(const QString& key);

// The SQL script of a sample; empty for an unknown key.
QString sample_db_script(const QString& key);

// Writes the sample onto target_path: creates missing parent folders, runs the script on
// a new connection to a temporary file beside the target, commits and closes it, and then
// puts it in place of a file that exists there (whose -wal/-shm/-journal companions go).
// Throws ValueError "Unbekannte Vorlage: '{key}'" for an unknown key (nothing written),
// DatabaseError for file-system failures and SQLite failures (an existing file stays as
// it was, and nothing partly written remains). The file is made through
// DatabaseManager::create, so it also holds the program's metadata tables.
void create_sample_db(const QString& key, const QString& target_path);
