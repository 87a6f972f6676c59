/*
 * Turns a database error text into a German explanation. explain_db_error() trims the text, shows
 * the rebuild's temporary tables under their own names, and takes SQLite's words out of a
 * "(Original: …)" wrapper. It then tries an ordered list of regular expressions on those words,
 * and the first match's builder produces the explanation. For structure changes, the rebuild's own
 * words and SQLite's original text are then merged into the detail. A message that no pattern
 * matches gets a generic explanation. The explain_detail helpers format names, values and lines
 * for the builders.
 */
#include "database/error_explainer_detail.h"

namespace explain_detail {

// SQL keywords that German field names often collide with (Alter, Index, Key …).
const QStringList RESERVED_AS_FIELDNAME = {
    QStringLiteral("as"),  QStringLiteral("by"),   QStringLiteral("in"),    QStringLiteral("is"),
    QStringLiteral("on"),  QStringLiteral("to"),   QStringLiteral("add"),   QStringLiteral("end"),
    QStringLiteral("key"), QStringLiteral("not"),  QStringLiteral("set"),   QStringLiteral("full"),
    QStringLiteral("alter"), QStringLiteral("index"), QStringLiteral("order")};

QString join_lines(const QStringList& lines)
{
    return lines.join(QLatin1Char('\n'));
}

// Wraps the name in double quotes, the SQL form of an identifier shown in the reserved-word hint.
QString dq(const QString& name)
{
    return QLatin1Char('"') + name + QLatin1Char('"');
}

QString guillemets(const QString& name)
{
    return QStringLiteral("<<") + name + QStringLiteral(">>");
}

// The value as written in source: a text in quotes, a number in digits.
QString value_source_form(const SqlValue& value)
{
    // Each SqlValue type is given the spelling it would have in source text; a null value becomes
    // the word NULL.
    switch (value.type()) {
    case SqlValue::Type::Null:
        return QStringLiteral("NULL");
    case SqlValue::Type::Integer:
        return QString::number(value.to_int());
    case SqlValue::Type::Real:
        return real_text(value.to_double());
    case SqlValue::Type::Text:
        return py_repr(value.to_text());
    case SqlValue::Type::Blob:
        return py_bytes_repr(value.to_blob());
    }
    // Reached only if the type holds a value outside the enum.
    return QString();
}

void add_value_line(QStringList& lines, const Context& ctx)
{
    // Adds no line when the caller gave no value.
    if (ctx.value)
        lines << QStringLiteral("  Betroffener Wert: ") + value_source_form(*ctx.value);
}

// The rebuild's temporary table "__rebuild_<table>_tmp" shown as the table itself.
QString map_rebuild_names(const QString& text)
{
    // The lazy match ends at the first "_tmp" that is not followed by a word character, and the
    // name may hold no quote or newline. For example, "__rebuild_orders_tmp" becomes "orders". The
    // regex is compiled once per thread.
    static thread_local const QRegularExpression rebuild(
        QStringLiteral("__rebuild_([^\"\\n]+?)_tmp(?!\\w)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    QString out = text;
    out.replace(rebuild, QStringLiteral("\\1"));
    return out;
}

QString _display_table_name(const QString& raw)
{
    QString name = raw.trimmed();
    qsizetype begin = 0;
    qsizetype end = name.size();
    // Strips any number of quotes from both ends, so `"orders"` becomes orders.
    while (begin < end && name[begin] == u'"')
        ++begin;
    while (end > begin && name[end - 1] == u'"')
        --end;
    name = name.mid(begin, end - begin);
    // Drops a schema prefix, as in main.orders → orders. Names that start with "__" keep their
    // dots, so a rebuild name reaches the regex below whole.
    if (name.contains(u'.') && !name.startsWith(QStringLiteral("__")))
        name = name.mid(name.indexOf(u'.') + 1);
    // This regex is anchored to the whole name and greedy, so it takes everything between the
    // prefix and the last "_tmp".
    static thread_local const QRegularExpression rebuild(QStringLiteral("\\A__rebuild_(.*)_tmp\\z"),
                                                         QRegularExpression::CaseInsensitiveOption
                                                             | QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = rebuild.match(name);
    if (m.hasMatch())
        name = m.captured(1);
    return name;
}

// Captured part first, then the caller's context, then "?".
QString pick(const QRegularExpressionMatch& m, int group, const std::optional<QString>& fallback)
{
    // Group 0, a group the pattern lacks, and an empty capture all fall through to the fallback.
    if (group > 0 && m.lastCapturedIndex() >= group && !m.captured(group).isEmpty())
        return m.captured(group);
    if (fallback && !fallback->isEmpty())
        return *fallback;
    return QStringLiteral("?");
}

QString pick_table(const QRegularExpressionMatch& m, int group, const Context& ctx)
{
    // Takes the same path as pick(), but the chosen name goes through _display_table_name.
    if (group > 0 && m.lastCapturedIndex() >= group && !m.captured(group).isEmpty())
        return _display_table_name(m.captured(group));
    if (ctx.table && !ctx.table->isEmpty())
        return _display_table_name(*ctx.table);
    return QStringLiteral("?");
}

void _reserved_word_hint(QStringList& lines, const QString& name)
{
    // The check ignores case, so "Alter" matches "alter" in the list.
    if (!RESERVED_AS_FIELDNAME.contains(name.toLower()))
        return;
    // The two empty strings set the hint apart from the explanation above it.
    lines << QString() << QString() << QStringLiteral("Hinweis: ") + guillemets(name) + QStringLiteral(" ist ein SQL-Schlüsselwort.")
          << QStringLiteral("  Als Feldname muss es in doppelte Anführungszeichen gesetzt werden:")
          << QStringLiteral("  Statt:  ") + name << QStringLiteral("  Besser: ") + dq(name);
}

void add_table_line(QStringList& lines, const Context& ctx)
{
    if (ctx.table && !ctx.table->isEmpty())
        lines << QStringLiteral("  Tabelle: ") + _display_table_name(*ctx.table);
}

// SQLite's own words as the pattern found them, for the last line of an explanation.
QString matched_original(const QRegularExpressionMatch& m)
{
    return QStringLiteral("(Original: ") + m.captured(0) + QLatin1Char(')');
}

// SQLite's own words, for the last line of the explanations of English-only messages.
QString original_line(const Context& ctx)
{
    QString message = ctx.message;
    const QString prefix = QStringLiteral("Datenbankfehler: ");
    // Only the generic prefix is dropped; the rest of the message is kept as it stands.
    if (message.startsWith(prefix))
        message = message.mid(prefix.size());
    return QStringLiteral("(Original: ") + message + QLatin1Char(')');
}

// The program's own German words in front of "(Original: …)", without the generic prefix.
QString own_words(const Context& ctx)
{
    const qsizetype at = ctx.text.indexOf(QStringLiteral("(Original: "));
    // Without the marker there are no own words, and the result is empty.
    QString own = (at >= 0 ? ctx.text.left(at) : QString()).trimmed();
    const QString prefix = QStringLiteral("Datenbankfehler: ");
    if (own.startsWith(prefix))
        own = own.mid(prefix.size());
    return own;
}

}  // namespace explain_detail

namespace {

using namespace explain_detail;

std::vector<Pattern> make_patterns()
{
    const auto options = QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption;
    auto re = [options](const char* pattern) { return QRegularExpression(QString::fromUtf8(pattern), options); };
    // The first match wins, so order matters: "foreign key mismatch" comes before "constraint
    // failed", and each two-group "table.column" pattern comes before its one-group form, which
    // catches a name without a dot.
    return {
        {re("foreign key mismatch"), _foreign_key_mismatch},
        {re("foreign key constraint failed"), _foreign_key},
        // Names run to the end of the line (they may hold blanks); a column to its first
        // comma, which it keeps, when SQLite lists several ("t.a, t.b" names "a,").
        {re(R"re(unique constraint failed:[ \t]*([^.\n]+)\.([^,\n]*,?))re"), [](const auto& m, const auto& c) { return _unique(m, c, true); }},
        {re(R"re(unique constraint failed:[ \t]*([^\n]+))re"), [](const auto& m, const auto& c) { return _unique(m, c, false); }},
        {re(R"re(not null constraint failed:[ \t]*([^.\n]+)\.([^,\n]*,?))re"), [](const auto& m, const auto& c) { return _not_null(m, c, true); }},
        {re(R"re(not null constraint failed:[ \t]*([^\n]+))re"), [](const auto& m, const auto& c) { return _not_null(m, c, false); }},
        {re(R"re(check constraint failed:?[ \t]*([^\n]*))re"), _check_constraint},
        {re("datatype mismatch"), _datatype_mismatch},
        {re(R"re(cannot store (\S+) value in (\S+) column ([^.\n]+)\.([^\n]+))re"), _strict_type},
        {re(R"re(duplicate column name:[ \t]*([^\n]+))re"), _duplicate_column},
        {re(R"re(\b(table|view|index|trigger) ([^\n]+?) already exists)re"), _already_exists},
        {re(R"re(cannot (commit|rollback) - no transaction is active)re"), _no_transaction},
        {re(R"re(error in (view|trigger) (.+?) after drop column: no such column: ([^\n]+))re"), _drop_column_reader},
        {re(R"re(no such table:[ \t]*([^\n]+))re"), _no_such_table},
        // SQLite writes "table t has no column named x" without a colon.
        {re(R"re((?:no such column:|has no column named:?)[ \t]*([^\n]+))re"), _no_such_column},
        // Both "syntax error near X" and SQLite's usual near "X": syntax error.
        {re(R"re((?|syntax error near\s+"?([^"\n]*)"?|near "([^\n]*?)":\s*syntax error))re"), _syntax_error},
        {re("incomplete input"), _incomplete_input},
        {re(R"re(no such function:\s*(\S+))re"), _no_such_function},
        {re("(?:disk|database) (?:is )?full"), _disk_full},
        {re("database is locked"), _locked},
        {re("file is not a database"), _not_a_database},
        {re("attempt to write a readonly database"), _read_only},
        {re("database disk image is malformed"), _malformed},
        {re("unable to open database file"), _cannot_open},
        {re("database table is locked"), _table_locked},
        {re(R"re(cannot modify (.+?) because it is a view)re"), _view_not_modifiable},
        {re(R"re(view (.+?) is circularly defined)re"), _circular_view},
        // An open quote makes the token run over lines to the end of the text.
        {QRegularExpression(QStringLiteral(R"re(unrecognized token:[ \t]*"(.*)")re"),
                            options | QRegularExpression::DotMatchesEverythingOption),
         _unrecognized_token},
        {re(R"re(\A(?:interrupted\z|Abgebrochen:))re"), _cancelled},
        {re("disk I/O error"), _disk_io},
        {re("SQL statements in progress"), _statements_in_progress},
        {re("string or blob too big"), _too_big},
        {re(R"re(\Aout of memory\z|\ANicht genug Arbeitsspeicher)re"), _out_of_memory},
        {re(R"re(\Anot authorized\z)re"), _not_authorized},
        {re(R"re(table (\S+) may not be (?:modified|dropped|altered))re"), _system_table},
        {re("You can only execute one statement at a time"), _one_statement},
        {re("Incorrect number of bindings supplied|You did not supply a value for binding parameter|has no name, but named values"),
         _parameter_values},
    };
}

const QString REBUILD_FAILED = QStringLiteral("Schema-Änderung fehlgeschlagen: ");

QString without_prefix(QString text)
{
    // Prefixes are removed in this order, so "Schema-Änderung fehlgeschlagen: Datenbankfehler: x"
    // becomes "x". In the reverse order only the generic prefix would go.
    for (const QString& prefix : {REBUILD_FAILED, QStringLiteral("Datenbankfehler: ")}) {
        if (text.startsWith(prefix))
            text = text.mid(prefix.size());
    }
    return text;
}

// For a table change the program wrote: the rebuild's own German words (which rows or
// which key stood in the way) lead the detail, and SQLite's words end it. A one-line
// German text before "(Original: …)" is the connection's translation of the message,
// which the explanation says again.
void add_words_of_the_change(ErrorExplanation& result, const QRegularExpressionMatch& m, const Context& ctx)
{
    const qsizetype at = ctx.text.indexOf(QStringLiteral("(Original: "));
    QString own;
    QString original;
    // Differing texts mean explain_db_error found the marker, so ctx.message already holds
    // SQLite's words alone.
    if (ctx.message != ctx.text && at >= 0) {
        own = without_prefix(ctx.text.left(at).trimmed());
        if (!own.contains(QLatin1Char('\n')))
            own.clear();
        original = ctx.message;
    } else {
        // Otherwise SQLite's words are the line that holds the match, and every other line counts
        // as own words. For example, in "Schema-Änderung fehlgeschlagen: …\nUNIQUE constraint
        // failed: t.a", begin points just after the newline.
        const qsizetype begin = ctx.message.lastIndexOf(QLatin1Char('\n'), m.capturedStart(0)) + 1;
        qsizetype end = ctx.message.indexOf(QLatin1Char('\n'), m.capturedStart(0));
        if (end < 0)
            end = ctx.message.size();
        original = without_prefix(ctx.message.mid(begin, end - begin).trimmed());
        own = (ctx.message.left(begin) + ctx.message.mid(end)).trimmed();
        // A prefix standing alone adds nothing and is dropped.
        if (own == REBUILD_FAILED.trimmed())
            own.clear();
        own = without_prefix(own);
    }
    // Own words are put in front only if the builder's detail does not already contain them, so
    // they are not repeated.
    if (!own.isEmpty() && !result.detail.contains(own))
        result.detail = own + QStringLiteral("\n\n") + result.detail;
    // SQLite's words are appended only if the detail has no original of its own yet.
    if (!result.detail.contains(QStringLiteral("(Original: ")))
        result.detail += QStringLiteral("\n\n(Original: ") + original + QLatin1Char(')');
}
}  // namespace

StatementKind statement_kind(const QString& sql)
{
    const QString keyword = _statement_keyword(sql);
    // REPLACE counts as an insert; any keyword not listed here yields Unknown.
    if (keyword == QLatin1String("INSERT") || keyword == QLatin1String("REPLACE"))
        return StatementKind::Insert;
    if (keyword == QLatin1String("UPDATE"))
        return StatementKind::Update;
    if (keyword == QLatin1String("DELETE"))
        return StatementKind::Delete;
    return StatementKind::Unknown;
}

ErrorExplanation explain_db_error(const QString& error, const std::optional<QString>& table,
                                  const std::optional<QString>& column, const std::optional<SqlValue>& value,
                                  StatementKind kind)
{
    Context ctx;
    ctx.kind = kind;
    // Rebuild names are mapped first, so both the patterns and the displayed text see the real
    // table name.
    ctx.text = map_rebuild_names(error.trimmed());
    ctx.table = table;
    ctx.column = column;
    ctx.value = value;
    ctx.message = ctx.text;
    const QString original = QStringLiteral("(Original: ");
    const qsizetype at = ctx.text.indexOf(original);
    // The message is taken out only when the marker is present and the text ends with ')'. For
    // example, "Fehler (Original: no such table: x)" gives "no such table: x".
    if (at >= 0 && ctx.text.endsWith(u')')) {
        const qsizetype begin = at + original.size();
        ctx.message = ctx.text.mid(begin, std::max<qsizetype>(0, ctx.text.size() - 1 - begin));
    }

    // The patterns are built once per thread and reused on each call.
    static thread_local const std::vector<Pattern> patterns = make_patterns();
    for (const Pattern& pattern : patterns) {
        const QRegularExpressionMatch m = pattern.regex.match(ctx.message);
        if (!m.hasMatch())
            continue;
        ErrorExplanation result = pattern.build(m, ctx);
        // Newlines in the short text become spaces, so it stays on one line.
        result.short_text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        if (kind == StatementKind::Structure)
            add_words_of_the_change(result, m, ctx);
        return result;
    }
    // Structure changes get no typo tip, because the program wrote that SQL itself.
    if (kind == StatementKind::Structure)
        return {QStringLiteral("Datenbankfehler"), ctx.text, false};
    return {QStringLiteral("Datenbankfehler"),
            ctx.text + QStringLiteral("\n\nTipp: Prüfe deine SQL-Anweisung auf Schreibfehler."), false};
}

ErrorExplanation explain_db_error(const std::exception& error, const std::optional<QString>& table,
                                  const std::optional<QString>& column, const std::optional<SqlValue>& value,
                                  StatementKind kind)
{
    // Converts the exception to its text, then explains it like a plain message.
    return explain_db_error(error_text(error), table, column, value, kind);
}
