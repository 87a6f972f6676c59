/*
 * Finds the course snippet files, reads each one as strict UTF-8 and cuts it into snippets.
 * load_sql_snippet_catalog gets the files from find_sql_snippet_files, which walks
 * sql_snippet_search_dirs (the configured folders, or the defaults beside the executable). It then
 * parses each file through parse_sql_snippet_file and parse_sql_snippet_text. The only shared
 * state is the configured folder list, so configure_sql_snippet_dirs must run before a load to
 * take effect. A file that fails becomes one warning while the others still load, and a code seen
 * again is dropped with a warning, keeping the first.
 */
#include "sql_editor/sql_snippets.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

#include "database/errors.h"

namespace {

// The text is split on this exact string wherever it occurs, not only where it stands on a line of
// its own.
const QString SEPARATOR = QStringLiteral("--------------");  // fourteen hyphens

QStringList& configured_dirs()
{
    // Empty until configure_sql_snippet_dirs sets it; while it is empty, sql_snippet_search_dirs
    // uses the default folders.
    static QStringList dirs;
    return dirs;
}

const QRegularExpression& id_re()
{
    // Accepts code lines such as "T2-L8-12" or "t3 a 5": T and digits, then L and digits or a lone
    // A, then digits, with optional hyphens and spaces between. It is matched against the trimmed
    // line, so the whole line must be the code.
    static const QRegularExpression re(QStringLiteral("^T\\d+\\s*-?\\s*(?:L\\d+|A)\\s*-?\\s*\\d+$"),
                                       QRegularExpression::CaseInsensitiveOption |
                                           QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

const QRegularExpression& end_marker_re()
{
    // A line whose trimmed form starts with this marker is dropped wherever it stands, so it never
    // counts as a heading, a code or SQL.
    static const QRegularExpression re(QStringLiteral("^<!--\\s*END_OF_DOCUMENT:"),
                                       QRegularExpression::CaseInsensitiveOption |
                                           QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

// Line breaks as text files of every platform write them (also form feeds and the Unicode
// line and paragraph separators).
QStringList split_lines(const QString& text)
{
    // "\r\n" comes first in the alternation, so a Windows break splits once instead of leaving an
    // empty line between "\r" and "\n".
    static const QRegularExpression breaks(QStringLiteral("\r\n|[\n\r\v\f\x1c\x1d\x1e\u0085\u2028\u2029]"));
    QStringList lines = text.split(breaks);
    // A text that ends in a break yields one empty last piece, which is removed. Only that one
    // piece goes, so a second final break still leaves an empty line.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

QString right_trimmed(const QString& s)
{
    // Only trailing white space is cut, so the indentation of SQL lines survives.
    qsizetype end = s.size();
    while (end > 0 && s.at(end - 1).isSpace()) --end;
    return s.left(end);
}

// The resolved form of a folder for comparisons (its absolute form when it cannot be resolved).
QString resolved(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    // canonicalFilePath is empty for a path that does not exist. The cleaned absolute path then
    // serves as the key, so "a/../b" and "b" still compare equal.
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

QStringList without_repeats(const QStringList& dirs)
{
    // `seen` holds resolved keys and `kept` holds the paths as given, so the first spelling of a
    // folder is the one kept.
    QStringList kept;
    QStringList seen;
    for (const QString& dir : dirs) {
        const QString key = resolved(dir);
        if (seen.contains(key)) continue;
        seen << key;
        kept << dir;
    }
    return kept;
}

// Offset of the first byte that is not part of well-formed UTF-8, or -1.
qsizetype first_invalid_utf8(const QByteArray& bytes)
{
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char c = b[i];
        int extra = 0;
        // These bounds apply to the first continuation byte only; every later one must lie in
        // 0x80..0xBF.
        unsigned char low = 0x80, high = 0xBF;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            // After E0, a second byte below A0 would be an overlong three-byte form.
            if (c == 0xE0) low = 0xA0;
            if (c == 0xED) high = 0x9F;  // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            // After F0, a second byte below 90 is overlong; after F4, a second byte above 8F would
            // exceed U+10FFFF.
            if (c == 0xF0) low = 0x90;
            if (c == 0xF4) high = 0x8F;
        } else {
            // A continuation byte standing as a lead, or any byte from F5 to FF, fails here at its
            // own offset.
            return i;
        }
        for (int k = 1; k <= extra; ++k) {
            // A sequence cut off by the end of the data is reported at its lead byte. For example,
            // "A" followed by E2 82 gives 1.
            if (i + k >= n) return i;
            const unsigned char next = b[i + k];
            if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return i;
        }
        i += extra + 1;
    }
    return -1;
}

}  // namespace

QString normalize_snippet_code(const QString& code)
{
    QString out;
    // Upper-casing comes first so that lower-case letters survive the filter. Anything outside
    // ASCII A-Z and 0-9 is removed: "T3 - a - 5" becomes "T3A5".
    for (const QChar c : code.toUpper())
        if ((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')) out += c;
    return out;
}

std::optional<SqlSnippet> SqlSnippetCatalog::find(const QString& code) const
{
    // A linear search with both sides normalised, so "t2 l8 12" finds the snippet written
    // "T2-L8-12". It returns a copy of the snippet.
    const QString key = normalize_snippet_code(code);
    for (const auto& [normalised, snippet] : snippets)
        if (normalised == key) return snippet;
    return std::nullopt;
}

int SqlSnippetCatalog::count_from(const QString& file) const
{
    int n = 0;
    // Compares against source_file exactly as it was found during the search, so the caller must
    // pass the same spelling of the path.
    for (const auto& entry : snippets)
        if (entry.second.source_file == file) ++n;
    return n;
}

void configure_sql_snippet_dirs(const QStringList& paths)
{
    // Replaces the list rather than adding to it; an empty list brings back the default search.
    configured_dirs() = paths;
}

QStringList snippet_detail::_default_search_dirs(const QString& base, const QString& code_dir)
{
    const QDir b(base);
    const QDir code(code_dir);
    // The list order is the priority order. For example, a code_dir of "/opt/app/bin" contributes
    // "/opt/app/bin/sql_snippets" and "/opt/app/docs". When base equals code_dir, the second
    // sql_snippets entry is a repeat and is dropped.
    return without_repeats({base, b.filePath(QStringLiteral("doc")), b.filePath(QStringLiteral("sql_snippets")),
                            code.filePath(QStringLiteral("sql_snippets")),
                            QDir(QFileInfo(code.absolutePath()).path()).filePath(QStringLiteral("docs"))});
}

QStringList sql_snippet_search_dirs()
{
    // Configured folders are also reduced to one entry per resolved folder.
    if (!configured_dirs().isEmpty()) return without_repeats(configured_dirs());
    // The program's files are shipped beside its executable.
    const QString exe_dir =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    const QString base = resolved(exe_dir);
    return snippet_detail::_default_search_dirs(base, base);
}

QStringList find_sql_snippet_files()
{
    QStringList files;
    QStringList seen;
    for (const QString& folder : sql_snippet_search_dirs()) {
        const QDir dir(folder);
        if (!dir.exists()) continue;
        QStringList names = dir.entryList(QDir::Files | QDir::Hidden, QDir::Name);
        // The extra sort orders names by character code on every platform, so "SQL_Beispiel_B.txt"
        // comes before "SQL_Beispiel_a.txt".
        names.sort();
        for (const QString& name : names) {
            // The name filter of QDir ignores letter case; the pattern is matched as written.
            if (!name.startsWith(QLatin1String("SQL_Beispiel")) || !name.endsWith(QLatin1String(".txt"))) continue;
            const QString path = dir.filePath(name);
            // A file reached through two folders, for instance through a link, is read once, from
            // the first folder.
            const QString key = resolved(path);
            if (seen.contains(key)) continue;
            seen << key;
            files << path;
        }
    }
    return files;
}

std::pair<std::vector<SqlSnippet>, QStringList> parse_sql_snippet_text(const QString& text, const QString& path)
{
    std::vector<SqlSnippet> snippets;
    QStringList warnings;
    const QString file_name = QFileInfo(path).fileName();
    // Each chunk is parsed on its own. A chunk without a code line, such as text before the first
    // separator, is skipped without a warning.
    for (const QString& chunk : text.split(SEPARATOR)) {
        QStringList lines;
        for (const QString& raw : split_lines(chunk)) {
            const QString line = right_trimmed(raw);
            if (!end_marker_re().match(line.trimmed()).hasMatch()) lines << line;
        }
        qsizetype code_at = -1;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            // The first code-shaped line is the code; any later one becomes part of the SQL.
            if (id_re().match(lines[i].trimmed()).hasMatch()) {
                code_at = i;
                break;
            }
        }
        if (code_at < 0) continue;

        const QString code = lines[code_at].trimmed();
        QStringList headings;
        for (qsizetype i = 0; i < code_at; ++i)
            if (!lines[i].trimmed().isEmpty()) headings << lines[i].trimmed();
        QStringList body = lines.mid(code_at + 1);
        while (!body.isEmpty() && body.first().trimmed().isEmpty()) body.removeFirst();
        while (!body.isEmpty() && body.last().trimmed().isEmpty()) body.removeLast();
        // The lines are rejoined with "\n" whatever break they had, and blank lines inside the SQL
        // are kept.
        const QString sql = body.join(u'\n').trimmed();
        if (sql.isEmpty()) {
            // An empty snippet gives a warning rather than an exception, so the rest of the file
            // still loads.
            warnings << QStringLiteral("%1: Baustein %2 enthaelt keinen SQL-Code.").arg(file_name, code);
            continue;
        }
        SqlSnippet s;
        s.code = code;
        // With headings "Joins" and "Inner join" the title is "Joins" and the description is
        // "Inner join". With one heading, that heading is both the title and the description. With
        // none, the title is the code. A third heading from the end and anything before it is not
        // used.
        s.title = headings.size() >= 2 ? headings[headings.size() - 2] : headings.size() == 1 ? headings[0] : code;
        s.description = headings.isEmpty() ? QString() : headings.last();
        s.sql = sql;
        s.source_file = path;
        snippets.push_back(std::move(s));
    }
    return {std::move(snippets), warnings};
}

std::pair<std::vector<SqlSnippet>, QStringList> parse_sql_snippet_file(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ValueError(QStringLiteral("Datei kann nicht gelesen werden (%1).").arg(file.errorString()));
    const QByteArray bytes = file.readAll();
    // A read error that shows only after readAll also fails the file.
    if (file.error() != QFileDevice::NoError)
        throw ValueError(QStringLiteral("Datei kann nicht gelesen werden (%1).").arg(file.errorString()));
    // Checked on the raw bytes so the message can name the first bad byte. For example, "Schön" in
    // Latin-1 has byte F6 at offset 3, which is reported as "0xF6 an Position 3".
    const qsizetype bad = first_invalid_utf8(bytes);
    if (bad >= 0)
        throw ValueError(QStringLiteral("Die Datei ist nicht UTF-8-kodiert (ungültiges Byte 0x%1 an Position %2).")
                             .arg(QString::number(quint8(bytes[bad]), 16).toUpper().rightJustified(2, u'0'))
                             .arg(bad));
    QStringDecoder decode(QStringDecoder::Utf8);  // drops a byte-order mark
    return parse_sql_snippet_text(decode(bytes), path);
}

SqlSnippetCatalog load_sql_snippet_catalog()
{
    SqlSnippetCatalog catalog;
    // Every file found is listed, including ones that then fail, for which count_from gives 0.
    catalog.files = find_sql_snippet_files();
    for (const QString& path : std::as_const(catalog.files)) {
        std::pair<std::vector<SqlSnippet>, QStringList> parsed;
        try {
            // Any std::exception from one file becomes a warning carrying that file's name, and
            // the loop goes on with the next file.
            parsed = parse_sql_snippet_file(path);
        } catch (const std::exception& e) {
            catalog.warnings << QStringLiteral("%1: %2").arg(QFileInfo(path).fileName(), error_text(e));
            continue;
        }
        catalog.warnings << parsed.second;
        for (SqlSnippet& snippet : parsed.first) {
            const QString key = normalize_snippet_code(snippet.code);
            // Duplicates are judged by normalised code, both across files and within one file. The
            // first in search order wins, so a code found in base and in base/doc keeps base's
            // snippet.
            if (catalog.find(snippet.code)) {
                catalog.warnings << QStringLiteral("Doppelter Baustein %1: %2 wurde ignoriert.")
                                        .arg(snippet.code, QFileInfo(path).fileName());
                continue;
            }
            catalog.snippets.emplace_back(key, std::move(snippet));
        }
    }
    return catalog;
}
