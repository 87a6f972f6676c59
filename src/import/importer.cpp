#include "import/importer.h"

#include <QFileInfo>
#include <cmath>
#include <new>
#include <sqlite3.h>

#include "database/sql_utils.h"
#include "database/sql_value.h"

namespace {

const QStringList KNOWN_TYPES = {QStringLiteral("TEXT"), QStringLiteral("INTEGER"), QStringLiteral("REAL"),
                                 QStringLiteral("NUMERIC"), QStringLiteral("BLOB"), QStringLiteral("DATE")};
constexpr qint64 PROGRESS_EVERY = 16384;

Frame read_file(const QString& path, const QString& sep, const QString& encoding, bool header,
                std::optional<qsizetype> nrows, const std::optional<QString>& sheet, const ReadProgress& progress)
{
    if (is_excel_path(path)) return read_excel(path, nrows, header, sheet, progress);
    return read_csv(path, sep, encoding, nrows, header, progress);
}

// The reader's message of any failure while reading.
QString read_failure(const std::exception& e)
{
    if (const auto* r = dynamic_cast<const ReadError*>(&e)) return r->message();
    if (dynamic_cast<const std::bad_alloc*>(&e))
        return QStringLiteral("Nicht genug Arbeitsspeicher, um die Datei zu lesen.");
    return error_text(e);
}

// Column types with one entry per name (the position of its first entry, the type of its
// last, as a JSON object gives them) and the type names in upper case.
ColumnTypes normalized_types(const ColumnTypes& types)
{
    ColumnTypes out;
    for (const auto& entry : types) {
        const QString& name = entry.first;
        const QString upper = ascii_upper(entry.second.trimmed());
        auto it = std::find_if(out.begin(), out.end(), [&](const auto& p) { return p.first == name; });
        if (it != out.end()) it->second = upper;
        else out.emplace_back(name, upper);
    }
    return out;
}

QString type_of(const ColumnTypes& types, const QString& column)
{
    for (const auto& [name, type] : types)
        if (name == column) return type;
    return QStringLiteral("TEXT");
}

class Statement {
public:
    Statement(sqlite3* db, const QString& sql) : db_(db)
    {
        const QByteArray utf8 = sql.toUtf8();
        const int rc = sqlite3_prepare_v3(db, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_PREPARE_PERSISTENT,
                                          &stmt_, nullptr);
        if (rc != SQLITE_OK) {
            const QString message = QString::fromUtf8(sqlite3_errmsg(db));
            sqlite3_finalize(stmt_);
            throw DatabaseError(DatabaseManager::error_message(rc & 0xff, message));
        }
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* get() const { return stmt_; }
    QString message() const { return QString::fromUtf8(sqlite3_errmsg(db_)); }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// Failures after which the transaction cannot go on: they are no single row's rejection.
bool is_fatal(int code)
{
    switch (code) {
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_NOMEM:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_READONLY:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_CANTOPEN:
    case SQLITE_INTERRUPT:
    case SQLITE_PROTOCOL:
    case SQLITE_PERM:
    case SQLITE_ABORT:
    case SQLITE_SCHEMA:
    case SQLITE_AUTH:
        return true;
    default:
        return false;
    }
}

DatabaseError aborted(int code, const QString& message)
{
    return DatabaseError(QStringLiteral("Der Import wurde abgebrochen; keine Zeile dieses Imports wurde gespeichert.\n")
                         + DatabaseManager::error_message(code, message));
}

QString too_big_message(const QString& column, std::string_view digits)
{
    return QStringLiteral("Die ganze Zahl %1 in Spalte '%2' ist zu groß für SQLite (erlaubt sind "
                          "-9223372036854775808 bis 9223372036854775807).")
        .arg(QString::fromLatin1(digits.data(), static_cast<qsizetype>(digits.size())), column);
}

QString missing_columns_message(const QStringList& chosen)
{
    if (chosen.isEmpty())
        return QStringLiteral("Es wurde keine Spalte zum Import ausgewählt.");
    QString list = chosen.mid(0, 8).join(QStringLiteral(", "));
    if (chosen.size() > 8) list += QStringLiteral(", ...");
    return QStringLiteral("Keine der ausgewählten Spalten kommt in der Datei vor.\n\nFehlende Spalten:\n%1\n\n"
                          "Die Datei hat sich vielleicht geändert. Prüfen Sie die Datei oder wählen Sie die Spalten "
                          "im Import-Assistenten neu.")
        .arg(list);
}

struct InsertOutcome {
    qint64 imported = 0;
    std::vector<ImportErrorEntry> rejected;
    bool rolled_back = false;  // the table's rows were to be replaced, but no row went in
};

// Why a replacement of the table's rows was not done: every row of the file was refused.
QString all_rows_rejected_message(const QString& table, const std::vector<ImportErrorEntry>& rejected)
{
    QStringList lines = {
        QStringLiteral("Keine Zeile der Datei konnte in die Tabelle '%1' übernommen werden: Die Datenbank hat alle "
                       "%2 Zeile(n) abgelehnt.")
            .arg(table, QString::number(rejected.size())),
        QString(),
        QStringLiteral("Die ersten Gründe:"),
    };
    for (size_t i = 0; i < rejected.size() && i < 3; ++i)
        lines.append(QStringLiteral("- Zeile %1: %2")
                         .arg(QString::number(rejected[i].Zeile), QString(rejected[i].Fehler).replace(u'\n', u' ')));
    lines += {QString(),
              QStringLiteral("Prüfen Sie die Datei oder die Regeln der Tabelle (Pflichtfelder, eindeutige Werte, "
                             "Prüfbedingungen).")};
    return lines.join(u'\n');
}

// Written inside the rows' transaction, just before its commit.
using BeforeCommit = std::function<void(const InsertOutcome& outcome)>;

// Text values longer than this many bytes are shortened in the Daten text of a row that
// was too long for SQLite, so that its entry fits into the error table.
constexpr size_t DATEN_VALUE_BYTES = 400;

QString too_long_message(const QString& column, size_t bytes, int limit)
{
    return QStringLiteral("Der Wert in Spalte '%1' ist zu lang für die Datenbank: %2 Bytes, erlaubt sind höchstens "
                          "%3 Bytes. Die Zeile wurde nicht importiert.")
        .arg(column, QString::number(bytes), QString::number(limit));
}

// The Daten text of a row with long texts cut to their first bytes and their full size.
QString shortened_row_data_text(const Frame& frame, qsizetype r)
{
    std::vector<Cell> values;
    values.reserve(static_cast<size_t>(frame.column_count()));
    for (qsizetype c = 0; c < frame.column_count(); ++c) {
        const Series& s = frame.column_at(c);
        const std::string_view b = s.kind(r) == CellKind::Text ? s.bytes(r) : std::string_view();
        if (b.size() <= DATEN_VALUE_BYTES) {
            values.push_back(s.at(r));
            continue;
        }
        size_t cut = DATEN_VALUE_BYTES;
        while (cut > 0 && (static_cast<unsigned char>(b[cut]) & 0xC0) == 0x80) --cut;  // at a character's start
        values.push_back(Cell::text(QString::fromUtf8(b.data(), static_cast<qsizetype>(cut))
                                    + QStringLiteral(" … (gekürzt, %1 Bytes)").arg(b.size())));
    }
    return _row_data_text(frame.columns(), values);
}

// All rows by one prepared statement in one transaction, after the table's creation
// (`create_sql`, empty when appending): a failed or stopped import leaves no new table. A
// row that SQLite refuses, or whose value it cannot take, becomes an entry; a failure of the
// transaction itself (or of before_commit) rolls the rows back and throws.
InsertOutcome insert_rows(DatabaseManager& db, const QString& table, const QString& create_sql, const Frame& frame,
                          qint64 first_row, const ImportProgress& progress, bool empty_first,
                          const BeforeCommit& before_commit)
{
    InsertOutcome out;
    const qsizetype ncols = frame.column_count();
    const qsizetype nrows = ncols == 0 ? 0 : frame.row_count();
    if (nrows == 0 && !empty_first && create_sql.isEmpty()) return out;

    QStringList quoted, marks;
    for (const QString& c : frame.columns()) {
        quoted.append(quote_identifier(c));
        marks.append(QStringLiteral("?"));
    }
    const QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                            .arg(quote_identifier(table), quoted.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
    sqlite3* raw = db.raw_connection();
    db.commit();  // nothing of the caller's may join this import's transaction
    Transaction tx = db.transaction(TransactionMode::Immediate);
    if (!create_sql.isEmpty()) db.execute_internal(create_sql);
    if (empty_first) db.execute_internal(QStringLiteral("DELETE FROM ") + quote_identifier(table));
    if (nrows == 0) {
        before_commit(out);
        tx.commit();
        return out;
    }
    Statement insert(raw, sql);
    sqlite3_stmt* stmt = insert.get();
    std::vector<std::string> scratch(static_cast<size_t>(ncols));
    const int length_limit = sqlite3_limit(raw, SQLITE_LIMIT_LENGTH, -1);

    for (qsizetype r = 0; r < nrows; ++r) {
        QString reason;
        bool too_long = false;
        for (qsizetype c = 0; c < ncols && reason.isNull(); ++c) {
            const Series& s = frame.column_at(c);
            const int index = static_cast<int>(c) + 1;
            int rc = SQLITE_OK;
            size_t bound_bytes = 0;
            switch (s.kind(r)) {
            case CellKind::Missing: rc = sqlite3_bind_null(stmt, index); break;
            case CellKind::Text: {
                const std::string_view b = s.bytes(r);
                bound_bytes = b.size();
                if (is_na_text(b)) rc = sqlite3_bind_null(stmt, index);
                else rc = sqlite3_bind_text64(stmt, index, b.data(), b.size(), SQLITE_STATIC, SQLITE_UTF8);
                break;
            }
            case CellKind::Whole: rc = sqlite3_bind_int64(stmt, index, s.whole(r)); break;
            case CellKind::BigWhole: reason = too_big_message(frame.columns()[c], s.bytes(r)); break;
            case CellKind::Real: {
                const double d = s.real(r);
                rc = std::isnan(d) ? sqlite3_bind_null(stmt, index) : sqlite3_bind_double(stmt, index, d);
                break;
            }
            case CellKind::Bool: rc = sqlite3_bind_int(stmt, index, s.boolean(r) ? 1 : 0); break;
            case CellKind::Date:
            case CellKind::DateTime: {
                std::string& text = scratch[static_cast<size_t>(c)];
                text = _coerce(s.at(r)).text_value().toStdString();
                bound_bytes = text.size();
                rc = sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
                break;
            }
            }
            // A refused bind leaves the parameter NULL: the row must not be stepped.
            if (rc == SQLITE_TOOBIG) {
                reason = too_long_message(frame.columns()[c], bound_bytes, length_limit);
                too_long = true;
            } else if (rc != SQLITE_OK) {
                throw aborted(rc & 0xff, insert.message());
            }
        }
        if (reason.isNull()) {
            const int rc = sqlite3_step(stmt);
            if (rc == SQLITE_DONE) {
                ++out.imported;
            } else {
                const int code = rc & 0xff;
                const QString message = insert.message();
                sqlite3_reset(stmt);
                // SQLite may have rolled the whole transaction back on its own.
                if (is_fatal(code) || !db.in_transaction()) throw aborted(code, message);
                reason = DatabaseManager::error_message(code, message);
                too_long = code == SQLITE_TOOBIG;
            }
            sqlite3_reset(stmt);
        }
        if (!reason.isNull())
            out.rejected.push_back({first_row + r, reason,
                                    too_long ? shortened_row_data_text(frame, r)
                                             : _row_data_text(frame.columns(), frame.row(r))});
        if (progress && (r + 1) % PROGRESS_EVERY == 0) progress(ImportStage::Inserting, r + 1, nrows);
    }
    // Replacing the rows by none at all would only empty the table: the old rows stay.
    if (empty_first && out.imported == 0 && !out.rejected.empty()) {
        tx.rollback();
        out.rolled_back = true;
        return out;
    }
    try {
        before_commit(out);
        tx.commit();
    } catch (const DatabaseError& e) {
        throw DatabaseError(QStringLiteral("Der Import wurde abgebrochen; keine Zeile dieses Imports wurde gespeichert.\n")
                            + e.message());
    }
    if (progress) progress(ImportStage::Inserting, nrows, nrows);
    return out;
}

// Replaces the error table of the target by the entries (inside the rows' transaction).
void write_error_table(DatabaseManager& db, const QString& name, const std::vector<ImportErrorEntry>& entries)
{
    Transaction tx = db.transaction(TransactionMode::Immediate);
    // A view, index or trigger of that name would stop the DROP with SQLite's English advice.
    if (const std::optional<Row> other = db.fetch_one_internal(
            QStringLiteral("SELECT type, name FROM sqlite_master WHERE name = ? COLLATE NOCASE AND type <> 'table'"), {name})) {
        const QString type = (*other)[0].to_text();
        const QString owner = type == QLatin1String("view")    ? QStringLiteral("einer Ansicht (View)")
                              : type == QLatin1String("index") ? QStringLiteral("einem Index")
                                                               : QStringLiteral("einem Trigger");
        throw DatabaseError(QStringLiteral("Die Fehlertabelle „%1“ für die Zeilen mit Fehlern kann nicht angelegt werden: "
                                           "Ihr Name gehört schon %2 („%3“). Benennen Sie diese um oder löschen Sie sie "
                                           "und importieren Sie dann erneut.")
                                .arg(name, owner, (*other)[1].to_text()));
    }
    db.execute_internal(QStringLiteral("DROP TABLE IF EXISTS ") + quote_identifier(name));
    db.execute_internal(QStringLiteral("CREATE TABLE ") + quote_identifier(name)
                        + QStringLiteral(" (Zeile INTEGER, Fehler TEXT, Daten TEXT)"));
    Statement insert(db.raw_connection(), QStringLiteral("INSERT INTO ") + quote_identifier(name)
                                              + QStringLiteral(" VALUES (?,?,?)"));
    const auto fail = [&](int rc) { throw DatabaseError(DatabaseManager::error_message(rc & 0xff, insert.message())); };
    // Texts are cut so that the entry fits the connection's length limit rather than fail.
    const auto limit = static_cast<qsizetype>(sqlite3_limit(db.raw_connection(), SQLITE_LIMIT_LENGTH, -1));
    const auto bind_text = [&](int index, const QString& text, QByteArray& utf8, qsizetype max_bytes) {
        utf8 = text.toUtf8();
        if (utf8.size() > max_bytes) {
            const QByteArray mark = QStringLiteral(" … (gekürzt)").toUtf8();
            qsizetype cut = std::max<qsizetype>(0, max_bytes - mark.size());
            while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80) --cut;  // at a character's start
            utf8 = utf8.left(cut) + mark;
        }
        const int rc = sqlite3_bind_text64(insert.get(), index, utf8.constData(), utf8.size(), SQLITE_STATIC, SQLITE_UTF8);
        if (rc != SQLITE_OK) fail(rc);
    };
    QByteArray fehler, daten;
    for (const ImportErrorEntry& e : entries) {
        if (const int rc = sqlite3_bind_int64(insert.get(), 1, e.Zeile); rc != SQLITE_OK) fail(rc);
        bind_text(2, e.Fehler, fehler, limit / 4);
        bind_text(3, e.Daten, daten, limit - fehler.size() - 64);  // room for the record's header
        const int rc = sqlite3_step(insert.get());
        if (rc != SQLITE_DONE) {
            const QString message = insert.message();
            sqlite3_reset(insert.get());
            throw DatabaseError(DatabaseManager::error_message(rc & 0xff, message));
        }
        sqlite3_reset(insert.get());
    }
    tx.commit();
}

constexpr size_t NULLED_EXAMPLES = 10;  // values set to NULL that the result names
constexpr qsizetype NULLED_VALUE_CHARS = 60;

// The values that held something before the conversion and are missing after it.
void note_nulled(ImportResult* result, const QString& column, const QString& type, const Series& before,
                 const Series& after, qint64 first_row)
{
    for (qsizetype i = 0; i < before.size(); ++i) {
        if (before.is_na(i) || !after.is_na(i)) continue;
        ++result->nulled_count;
        if (result->nulled_values.size() >= NULLED_EXAMPLES) continue;
        QString value = before.text_form(i);
        if (before.kind(i) == CellKind::Text) {
            if (value.size() > NULLED_VALUE_CHARS) value = value.left(NULLED_VALUE_CHARS) + QStringLiteral("…");
            value = py_repr(value);
        }
        result->nulled_values.push_back({column, type, first_row + before.position(i), value});
    }
}

// Reads the whole file, cleans the names, notes data of deselected columns, keeps the chosen
// columns and converts them by type. Gives the refusal text, or a null text.
QString read_and_convert(const ImportConfig& config, const ColumnTypes& types, const ImportProgress& progress,
                         Frame* out, std::vector<ImportErrorEntry>* noted, ImportResult* result)
{
    Frame frame;
    try {
        ReadProgress reading;
        if (progress) reading = [&](qint64 done, qint64 total) { progress(ImportStage::Reading, done, total); };
        frame = read_file(config.file_path, config.separator, config.encoding, config.header_row, std::nullopt,
                          config.sheet, reading);
        frame.set_columns(_sanitize_columns(frame.columns()));
    } catch (const std::exception& e) {
        return read_failure(e);
    }
    if (config.selected_columns) {
        if (config.check_ignored_columns)
            *noted = _ignored_column_data_rows(frame, config.selected_columns, config.header_row ? 2 : 1);
        QStringList present;
        for (const QString& name : *config.selected_columns)
            if (frame.has_column(name) && !present.contains(name)) present.append(name);
        if (present.isEmpty()) return missing_columns_message(*config.selected_columns);
        frame = frame.take_columns(present);
    }
    result->rows_total = frame.row_count();
    result->file_name = QFileInfo(config.file_path).fileName();

    for (const auto& [name, type] : types) {
        if (!KNOWN_TYPES.contains(type))
            return QStringLiteral("Unbekannter Datentyp %1 für die Spalte '%2'. Erlaubt sind TEXT, INTEGER, REAL, "
                                  "NUMERIC, BLOB und DATE.")
                .arg(py_repr(type), name);
    }
    // Conversions in the order of the types; a decimal comma first in REAL and NUMERIC columns.
    const qint64 first_row = config.header_row ? 2 : 1;
    for (const auto& [name, type] : types) {
        if (!frame.has_column(name)) continue;
        const Series& values = frame.column(name);
        if (type == QLatin1String("INTEGER")) {
            Series numbers = to_numeric(values);
            const QString explanation = _explain_non_integer_values(name, values, numbers, config.header_row);
            if (!explanation.isEmpty()) return explanation;
            Series whole = numbers.astype_whole();
            note_nulled(result, name, type, values, whole, first_row);
            frame.set_column(name, std::move(whole));
        } else if (type == QLatin1String("REAL") || type == QLatin1String("NUMERIC")) {
            Series numbers = config.decimal_sep == QLatin1String(",")
                                 ? to_numeric(values.astype_text().str_replace(QStringLiteral(","), QStringLiteral(".")))
                                 : to_numeric(values);
            note_nulled(result, name, type, values, numbers, first_row);
            frame.set_column(name, std::move(numbers));
        } else if (type == QLatin1String("DATE")) {
            Series dates = _format_datetime_series(to_datetime(values.str_strip(), config.date_format));
            note_nulled(result, name, type, values, dates, first_row);
            frame.set_column(name, std::move(dates));
        }
    }
    *out = std::move(frame);
    return QString();
}

// The checks of the target; adds the automatic key column of a new table. Gives the
// refusal text, or a null text, and the key column.
QString check_target(DatabaseManager& db, const ImportConfig& config, const QString& table, bool append, Frame& frame,
                     std::optional<QString>* key)
{
    db._require_open();
    if (table.isEmpty()) return QStringLiteral("Kein Tabellenname angegeben.");
    if (is_reserved_name(table)) return RESERVED_NAME_MESSAGE;
    if (append) {
        const QString problem = _validate_append_target(db, table, frame.columns());
        if (!problem.isEmpty()) return problem;
    }
    *key = config.pk_column;
    if (config.pk_autoincrement) {
        *key = QStringLiteral("id");
        if (!append) {
            auto own = std::find_if(frame.columns().begin(), frame.columns().end(),
                                    [](const QString& c) { return ascii_equals_ci(c, QStringLiteral("id")); });
            if (own != frame.columns().end()) {
                *key = *own;
            } else {
                Series ids;
                ids.reserve(frame.row_count(), frame.row_count() * 8);
                for (qsizetype i = 0; i < frame.row_count(); ++i) ids.append_whole(i + 1);
                frame.insert(0, QStringLiteral("id"), std::move(ids));
            }
        }
    }
    if (frame.column_count() == 0 && (!append || frame.row_count() > 0))
        return QStringLiteral("Die Datei enthält keine Spalten, die importiert werden könnten.");
    if (append) return QString();
    // More columns than SQLite allows in a table would only fail in CREATE TABLE with its
    // English message.
    const int max_columns = sqlite3_limit(db.raw_connection(), SQLITE_LIMIT_COLUMN, -1);
    if (frame.column_count() > max_columns)
        return QStringLiteral("Die Datei hat %1 Spalten; eine SQLite-Tabelle kann höchstens %2 Spalten haben. Wählen Sie "
                              "in Schritt 3 weniger Spalten aus.")
            .arg(frame.column_count())
            .arg(max_columns);
    // A new table needs a free name (tables, views and saved queries, ASCII case ignored).
    if (db.table_exists(table))
        return QStringLiteral("Tabelle \"%1\" existiert bereits. Wählen Sie 'Anfügen' oder einen anderen Namen.").arg(table);
    const auto [free, message] = db.name_available(table);
    if (!free) return message;
    return QString();
}

ImportResult refused(ImportResult result, const QString& message)
{
    result.success = false;
    result.message = message;
    return result;
}

}  // namespace

bool is_excel_path(const QString& path)
{
    const QString lower = path.trimmed().toLower();
    return lower.endsWith(QLatin1String(".xlsx")) || lower.endsWith(QLatin1String(".xls"));
}

Frame DataImporter::read_preview(const QString& path, const QString& sep, const QString& encoding, bool header,
                                 qsizetype nrows, const std::optional<QString>& sheet)
{
    try {
        Frame frame = read_file(path, sep, encoding, header, nrows, sheet, {});
        frame.set_columns(_sanitize_columns(frame.columns()));
        return frame;
    } catch (const std::exception& e) {
        throw DatabaseError(QStringLiteral("Datei konnte nicht gelesen werden: ") + read_failure(e));
    }
}

ColumnTypes DataImporter::detect_types(const Frame& frame)
{
    ColumnTypes types;
    for (qsizetype c = 0; c < frame.column_count(); ++c) {
        const Series& s = frame.column_at(c);
        int seen = 0;
        bool all_dates = true;
        for (qsizetype i = 0; i < s.size() && seen < 3; ++i) {
            if (s.is_na(i)) continue;
            ++seen;
            if (s.kind(i) != CellKind::Date && s.kind(i) != CellKind::DateTime) all_dates = false;
        }
        QString type;
        if (seen > 0 && all_dates) {
            type = QStringLiteral("DATE");
        } else {
            bool any = false, whole = true, real = true;
            for (qsizetype i = 0; i < s.size() && (whole || real); ++i) {
                if (s.is_na(i)) continue;
                const std::string text = s.text_form(i).toStdString();
                if (trim_utf8(text).empty()) continue;
                any = true;
                if (whole && !is_whole_text(text)) whole = false;
                if (!whole && real && !reads_as_float(text)) real = false;
            }
            type = !any ? QStringLiteral("TEXT") : whole ? QStringLiteral("INTEGER") : real ? QStringLiteral("REAL")
                                                                                               : QStringLiteral("TEXT");
        }
        types.emplace_back(frame.columns()[c], type);
    }
    return types;
}

ImportResult DataImporter::import_data(const ImportConfig& config, const ImportProgress& progress)
{
    ImportResult result;
    Frame frame;
    std::vector<ImportErrorEntry> noted;
    const ColumnTypes types = normalized_types(config.column_types);
    if (const QString refusal = read_and_convert(config, types, progress, &frame, &noted, &result); !refusal.isNull())
        return refused(result, refusal);

    const QString table = config.target_table.trimmed();
    const bool append = config.if_exists == QLatin1String("append");
    std::optional<QString> key;
    if (const QString refusal = check_target(db_, config, table, append, frame, &key); !refusal.isNull())
        return refused(result, refusal);

    // The new table is made in the rows' transaction; a clash now fails loudly.
    QString create_sql;
    if (!append) {
        QStringList definitions;
        for (const QString& c : frame.columns()) {
            const QString type = type_of(types, c);
            if (key && c == *key)
                definitions.append(config.pk_autoincrement ? quote_identifier(c) + QStringLiteral(" INTEGER PRIMARY KEY AUTOINCREMENT")
                                                           : quote_identifier(c) + u' ' + type + QStringLiteral(" PRIMARY KEY"));
            else
                definitions.append(quote_identifier(c) + u' ' + type);
        }
        create_sql = QStringLiteral("CREATE TABLE %1 (%2)").arg(quote_identifier(table), definitions.join(QStringLiteral(", ")));
    }

    // The rows and the error table in one transaction: when the error table cannot be
    // written, no row of the import stays either (and a re-import keeps the old rows).
    std::vector<ImportErrorEntry> entries;
    const auto write_entries = [&](const InsertOutcome& outcome) {
        entries = noted;
        entries.insert(entries.end(), outcome.rejected.begin(), outcome.rejected.end());
        if (entries.empty()) return;
        result.error_table = IMPORT_ERROR_TABLE_PREFIX + table;
        write_error_table(db_, result.error_table, entries);
    };
    InsertOutcome inserted = insert_rows(db_, table, create_sql, frame, config.header_row ? 2 : 1, progress,
                                         config.empty_target_first && append, write_entries);
    frame = Frame();
    if (inserted.rolled_back) return refused(result, all_rows_rejected_message(table, inserted.rejected));
    const qint64 rejected = static_cast<qint64>(inserted.rejected.size());

    result.success = true;
    result.rows_imported = inserted.imported;
    result.rows_failed = static_cast<qint64>(entries.size());
    result.errors = std::move(entries);
    result.message = QStringLiteral("%1 Datensatz/Datensätze erfolgreich importiert.").arg(result.rows_imported);
    if (rejected > 0)
        result.message += QStringLiteral(" %1 Zeile(n) konnten nicht importiert werden. Details in der Fehlertabelle '%2'.")
                              .arg(QString::number(rejected), result.error_table);
    return result;
}
