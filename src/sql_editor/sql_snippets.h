#pragma once
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

// Course snippets ("Bausteine"): SQL examples in plain text files "SQL_Beispiel*.txt",
// each identified by a code such as T2-L8-12. No state besides the configured folders;
// every load reads the files anew.

inline const QString SNIPPET_GLOB = QStringLiteral("SQL_Beispiel*.txt");

struct SqlSnippet {
    QString code;         // as written in the file, trimmed
    QString title;
    QString description;  // possibly empty
    QString sql;          // never empty
    QString source_file;
};

struct SqlSnippetCatalog {
    // Normalised code → snippet, in the order of first appearance.
    std::vector<std::pair<QString, SqlSnippet>> snippets;
    QStringList files;     // every snippet file found, in search order
    QStringList warnings;  // texts for the user

    // The snippet whose normalised code equals that of `code`, or none.
    std::optional<SqlSnippet> find(const QString& code) const;
    // Number of snippets that came from `file`.
    int count_from(const QString& file) const;
};

// Upper case with every character other than A-Z and 0-9 removed: "t2 l8-12" → "T2L812".
QString normalize_snippet_code(const QString& code);

// From now on only these folders are searched (in this order).
void configure_sql_snippet_dirs(const QStringList& paths);
// The search folders in priority order (the configured ones, or the default search).
QStringList sql_snippet_search_dirs();
// The snippet files of the search folders, in search order, each once.
QStringList find_sql_snippet_files();
// Snippets and warnings of one file's text (the file itself only names warnings and sources).
std::pair<std::vector<SqlSnippet>, QStringList> parse_sql_snippet_text(const QString& text, const QString& path);
// Reads one file; throws ValueError with a German text when it cannot be read or is no UTF-8.
std::pair<std::vector<SqlSnippet>, QStringList> parse_sql_snippet_file(const QString& path);
SqlSnippetCatalog load_sql_snippet_catalog();

namespace snippet_detail {
// The default search folders for a program in `base` whose own files lie in `code_dir`:
// base, base/doc, base/sql_snippets, code_dir/sql_snippets, parent of code_dir/docs; a folder
// reached twice (compared resolved) is kept once, as first given.
QStringList _default_search_dirs(const QString& base, const QString& code_dir);
}  // namespace snippet_detail
