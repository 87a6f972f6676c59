#include "import/importer.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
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
    Statement(sqlite3* db, const QString& sql) : _db(db)
    {
        const QByteArray utf8 = sql.toUtf8();
        const int rc = sqlite3_prepare_v3(db, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_PREPARE_PERSISTENT,
                                          &_stmt, nullptr);
        if (rc != SQLITE_OK) {
            const QString message = QString::fromUtf8(sqlite3_errmsg(db));
            sqlite3_finalize(_stmt);
            throw DatabaseError(DatabaseManager::error_message(rc, message));
        }
    }
    ~Statement() { sqlite3_finalize(_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* get() const { return _stmt; }
    QString message() const { return QString::fromUtf8(sqlite3_errmsg(_db)); }

private:
    sqlite3* _db;
    sqlite3_stmt* _stmt = nullptr;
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

const QString ABORTED_PREFIX =
    QStringLiteral("Der Import wurde abgebrochen; keine Zeile dieses Imports wurde gespeichert.\n");

DatabaseError aborted(int code, const QString& message)
{
    return DatabaseError(ABORTED_PREFIX + DatabaseManager::error_message(code, message));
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

ImportResult refused(ImportResult result, const QString& message)
{
    result.success = false;
    result.message = message;
    return result;
}

// Why a replacement of the table's rows was not done: every row of the file was refused.
QString all_rows_rejected_message(const QString& table, qint64 count, const std::vector<ImportErrorEntry>& rejected)
{
    QStringList lines = {
        QStringLiteral("Keine Zeile der Datei konnte in die Tabelle '%1' übernommen werden: Die Datenbank hat alle "
                       "%2 Zeile(n) abgelehnt.")
            .arg(table, QString::number(count)),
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

// Text values longer than this many bytes are shortened in the Daten text of a row that
// was too long for SQLite, so that its entry fits into the error table.
constexpr size_t DATEN_VALUE_BYTES = 400;

QString too_long_message(const QString& column, size_t bytes, int limit)
{
    return QStringLiteral("Der Wert in Spalte '%1' ist zu lang für die Datenbank: %2 Bytes, erlaubt sind höchstens "
                          "%3 Bytes. Die Zeile wurde nicht importiert.")
        .arg(column, QString::number(bytes), QString::number(limit));
}

constexpr size_t NULLED_EXAMPLES = 10;  // values set to NULL that the result names
constexpr qsizetype NULLED_VALUE_CHARS = 60;
constexpr size_t RESULT_ENTRIES = importer_detail::RESULT_ENTRIES;
// Rows of one INSERT into a new table; after a refused batch this many batches go row by row.
constexpr qsizetype BATCH_ROWS = 64;
constexpr qsizetype SINGLE_AFTER_REFUSAL = 16;

// Runs a statement of the import's own on the raw connection; a failure aborts the import.
void run_raw(sqlite3* raw, const QString& sql)
{
    Statement st(raw, sql);
    const int rc = sqlite3_step(st.get());
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) throw aborted(rc, st.message());
}

// Binds a text cut so that it fits `max_bytes` (marked as cut) rather than fail.
void bind_cut_text(Statement& st, int index, const QString& text, QByteArray& utf8, qsizetype max_bytes)
{
    utf8 = text.toUtf8();
    if (utf8.size() > max_bytes) {
        const QByteArray mark = QStringLiteral(" … (gekürzt)").toUtf8();
        qsizetype cut = std::max<qsizetype>(0, max_bytes - mark.size());
        while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80) --cut;  // at a character's start
        utf8 = utf8.left(cut) + mark;
    }
    const int rc = sqlite3_bind_text64(st.get(), index, utf8.constData(), utf8.size(), SQLITE_STATIC, SQLITE_UTF8);
    if (rc != SQLITE_OK) throw DatabaseError(DatabaseManager::error_message(rc, st.message()));
}

void step_done(Statement& st)
{
    const int rc = sqlite3_step(st.get());
    if (rc != SQLITE_DONE) {
        const QString message = st.message();
        sqlite3_reset(st.get());
        throw DatabaseError(DatabaseManager::error_message(rc, message));
    }
    sqlite3_reset(st.get());
}

// A rejected row as the result keeps it, with the places where a DATE column's values
// gain their time once a later chunk shows that the column has times.
struct Rejected {
    ImportErrorEntry entry;
    QString marks;  // "k:offset,…": DATE column k, offset in Daten
};

// Inserts " 00:00:00" at the marks of the DATE columns that turned out to have times.
QString with_times(const QString& daten, const QString& marks, const std::vector<bool>& timed)
{
    if (marks.isEmpty()) return daten;
    std::vector<qsizetype> offsets;
    for (const QString& mark : marks.split(u',', Qt::SkipEmptyParts)) {
        const qsizetype colon = mark.indexOf(u':');
        const auto k = static_cast<size_t>(mark.left(colon).toLongLong());
        const qsizetype at = mark.mid(colon + 1).toLongLong();
        if (k < timed.size() && timed[k] && at <= daten.size()) offsets.push_back(at);
    }
    std::sort(offsets.rbegin(), offsets.rend());
    QString out = daten;
    for (const qsizetype at : offsets) out.insert(at, QStringLiteral(" 00:00:00"));
    return out;
}

// One import, read and written chunk by chunk inside one transaction: the checks that need
// the file's names run on its first chunk; a refusal found in a later chunk (a fractional
// value in an INTEGER column, a read error) rolls back what was written, so that the
// database ends as if the whole file had been checked first. Only one chunk is held.
class ImportRun {
public:
    ImportRun(DatabaseManager& db, const ImportConfig& config, const ImportProgress& progress, qsizetype chunk_bytes,
              bool measure_sheet)
        : _db(db), _config(config), _progress(progress), _chunk_bytes(chunk_bytes), _measure_sheet(measure_sheet),
          _types(normalized_types(config.column_types)), _table(config.target_table.trimmed()),
          _append(config.if_exists == QLatin1String("append")), _first_row(config.header_row ? 2 : 1)
    {
        for (const auto& [name, type] : _types) {
            Typed t;
            t.name = name;
            t.type = type;
            _typed.push_back(std::move(t));
        }
    }

    ImportResult run();

private:
    enum class Mode { Start, Insert, Check };

    struct Typed {
        QString name, type;
        bool present = false;
        // INTEGER: the examples of fractional values
        QStringList fractional;
        bool has_fraction = false;
        // DATE: whether values are written with their time; whether that is settled for the
        // whole file (by a first pass); whether values went in without time before a later
        // chunk brought a time.
        bool with_time = false, settled = false, wrote_dates = false, needs_time = false;
        std::vector<NulledValue> nulled;
        qint64 nulled_count = 0;
    };

    void read_chunks(const std::function<void(Frame&&)>& on_chunk, bool forward_reading);
    bool settle_date_columns();
    void on_chunk(Frame&& chunk);
    void setup(const Frame& chunk);
    QString check_target(const QStringList& columns, qsizetype rows);
    void begin_writing();
    void convert(Frame& chunk, qint64 first_row);
    void insert_chunk(const Frame& chunk, qint64 first_row);
    QString bind_row(sqlite3_stmt* stmt, const Frame& chunk, qsizetype r, int first, bool* too_long);
    void insert_row(const Frame& chunk, qsizetype r, qint64 row);
    bool insert_batch(const Frame& chunk, qsizetype r);
    void note_nulled(Typed& t, const Series& before, const Series& after, qint64 first_row);
    void write_noted(std::vector<ImportErrorEntry>&& entries);
    void write_noted_rows(std::vector<ImportErrorEntry>& entries);
    void write_rejected(const Frame& chunk, qsizetype r, qint64 row, const QString& reason, bool too_long);
    void open_error_table();
    void make_error_table();
    ImportResult finish();
    void give_early_dates_their_time(const std::vector<bool>& timed);
    void move_rejected_to_error_table(const std::vector<bool>& timed);
    ImportResult success_result();
    void stop_writing();
    qint64 estimated_rows(qint64 done) const;

    DatabaseManager& _db;
    const ImportConfig& _config;
    const ImportProgress& _progress;
    const qsizetype _chunk_bytes;
    const bool _measure_sheet;  // a workbook's used range is measured before its rows are read
    const ColumnTypes _types;
    const QString _table;
    const bool _append;
    const qint64 _first_row;
    std::vector<Typed> _typed;
    ImportResult _result;

    Mode _mode = Mode::Start;
    bool _in_chunk = false;  // an exception now comes from the writing, not from the reader
    QString _refusal;        // found before the values were looked at
    std::exception_ptr _setup_error;  // the table could not be made or emptied
    bool _scan_integers = false;  // a refusal that a fractional INTEGER value still beats
    QStringList _sanitized, _present, _columns;
    std::optional<QString> _key;
    bool _add_id = false;
    qint64 _rows_seen = 0;
    qint64 _bytes_read = 0, _bytes_total = -1;

    // Writing. The statements are finalised before the transaction ends.
    std::optional<Transaction> _tx;
    std::unique_ptr<Statement> _insert, _batch, _error_insert, _rejected_insert;
    qsizetype _batch_rows = 0;   // rows of the many-row statement
    qsizetype _single_rows = 0;  // batches still to go row by row after a refused one
    int _length_limit = 0;
    qint64 _attempted = 0, _imported = 0, _noted_count = 0, _rejected_count = 0;
    std::vector<ImportErrorEntry> _noted_kept;
    std::vector<Rejected> _rejected_kept;
    std::vector<qsizetype> _value_ends;
    QByteArray _utf8_a, _utf8_b;
};

const QString REJECTED_TABLE = QStringLiteral("temp.\"kalvento_import_abgelehnt\"");

struct PassDone {};

void ImportRun::read_chunks(const std::function<void(Frame&&)>& on_chunk, bool forward_reading)
{
    const ReadProgress reading = [&](qint64 done, qint64 total) {
        _bytes_read = done;
        _bytes_total = total;
        if (_progress && (forward_reading || _mode != Mode::Insert)) _progress(ImportStage::Reading, done, total);
    };
    if (is_excel_path(_config.file_path)) {
        read_excel_chunks(_config.file_path, _config.header_row, _config.sheet, _chunk_bytes, on_chunk, reading,
                          _measure_sheet);
        return;
    }
    read_csv_chunks(_config.file_path, _config.separator, _config.encoding, _config.header_row, _chunk_bytes, on_chunk,
                    reading);
}

// A first pass over the DATE columns when their values cannot be given their time
// afterwards (rows appended to a table that may check them, a DATE key): it reads until
// every DATE column has shown a time, or to the end. False after a read error (the result
// then holds it).
bool ImportRun::settle_date_columns()
{
    try {
        read_chunks(
            [&](Frame&& chunk) {
                chunk.set_columns(_sanitize_columns(chunk.columns()));
                bool open = false;
                for (Typed& t : _typed) {
                    if (t.type != QLatin1String("DATE") || !chunk.has_column(t.name)) continue;
                    if (!t.with_time)
                        t.with_time = _has_time_of_day(to_datetime(chunk.column(t.name).str_strip(), _config.date_format));
                    open = open || !t.with_time;
                }
                if (!open) throw PassDone();
            },
            true);
    } catch (const PassDone&) {
    } catch (const std::exception& e) {
        _result = ImportResult();
        _result.message = read_failure(e);
        return false;
    }
    for (Typed& t : _typed) t.settled = t.type == QLatin1String("DATE");
    _bytes_read = 0;
    return true;
}

ImportResult ImportRun::run()
{
    // Values of a DATE column get their time afterwards only in a new table, where nothing
    // else checks them; a DATE key must be unique in its final form.
    const auto is_date = [&](const QString& name) { return type_of(_types, name) == QLatin1String("DATE"); };
    const bool any_date = std::any_of(_types.begin(), _types.end(), [](const auto& t) { return t.second == QLatin1String("DATE"); });
    const bool date_key = !_config.pk_autoincrement && _config.pk_column && is_date(*_config.pk_column);
    if (any_date && (_append || date_key) && !settle_date_columns())
        return _result;

    try {
        read_chunks([this](Frame&& chunk) { on_chunk(std::move(chunk)); }, false);
    } catch (const PassDone&) {
    } catch (const SheetRangeChanged&) {
        stop_writing();
        throw;
    } catch (const std::exception& e) {
        if (_in_chunk) throw;  // the database's failure, not the reader's
        stop_writing();
        ImportResult failed;
        failed.message = read_failure(e);
        return failed;
    }
    return finish();
}

void ImportRun::on_chunk(Frame&& chunk)
{
    _in_chunk = true;
    if (_mode == Mode::Start) setup(chunk);
    const qint64 first_row = _first_row + _rows_seen;
    _rows_seen += chunk.row_count();
    if (_mode == Mode::Check && !_scan_integers) {
        _in_chunk = false;
        return;
    }
    chunk.set_columns(_sanitized);
    if (_mode == Mode::Insert && _config.selected_columns && _config.check_ignored_columns)
        write_noted(_ignored_column_data_rows(chunk, _config.selected_columns, first_row));
    if (_config.selected_columns) chunk = chunk.take_columns(_present);
    convert(chunk, first_row);
    if (_mode == Mode::Insert) {
        if (_add_id) {
            Series ids;
            ids.reserve(chunk.row_count(), chunk.row_count() * 8);
            for (qsizetype i = 0; i < chunk.row_count(); ++i) ids.append_whole(first_row - _first_row + i + 1);
            chunk.insert(0, QStringLiteral("id"), std::move(ids));
        }
        insert_chunk(chunk, first_row);
    }
    _in_chunk = false;
}

void ImportRun::setup(const Frame& chunk)
{
    _mode = Mode::Check;
    _sanitized = _sanitize_columns(chunk.columns());
    QStringList columns = _sanitized;
    if (_config.selected_columns) {
        for (const QString& name : *_config.selected_columns)
            if (_sanitized.contains(name) && !_present.contains(name)) _present.append(name);
        if (_present.isEmpty()) {
            _refusal = missing_columns_message(*_config.selected_columns);
            return;
        }
        columns = _present;
    }
    _result.file_name = QFileInfo(_config.file_path).fileName();
    for (const auto& [name, type] : _types) {
        if (!KNOWN_TYPES.contains(type)) {
            _refusal = QStringLiteral("Unbekannter Datentyp %1 für die Spalte '%2'. Erlaubt sind TEXT, INTEGER, REAL, "
                                      "NUMERIC, BLOB und DATE.")
                           .arg(py_repr(type), name);
            return;
        }
    }
    for (Typed& t : _typed) t.present = columns.contains(t.name);
    _scan_integers = true;
    _refusal = check_target(columns, chunk.row_count());
    if (!_refusal.isNull()) return;
    try {
        begin_writing();
    } catch (const DatabaseError&) {
        // A failure of the table's creation or emptying comes after the checks of the
        // values, as when the whole file was checked first.
        stop_writing();
        _setup_error = std::current_exception();
        return;
    }
    _mode = Mode::Insert;
}

// The checks of the target, on the file's columns after the choice; decides the key
// column and whether the automatic key is added. Gives the refusal text, or a null text.
QString ImportRun::check_target(const QStringList& columns, qsizetype rows)
{
    _db._require_open();
    if (_table.isEmpty()) return QStringLiteral("Kein Tabellenname angegeben.");
    if (is_reserved_name(_table)) return RESERVED_NAME_MESSAGE;
    if (_append) {
        const QString problem = _validate_append_target(_db, _table, columns);
        if (!problem.isEmpty()) return problem;
    }
    _columns = columns;
    _key = _config.pk_column;
    if (_config.pk_autoincrement) {
        _key = QStringLiteral("id");
        if (!_append) {
            auto own = std::find_if(columns.begin(), columns.end(),
                                    [](const QString& c) { return ascii_equals_ci(c, QStringLiteral("id")); });
            if (own != columns.end()) {
                _key = *own;
            } else {
                _add_id = true;
                _columns.prepend(QStringLiteral("id"));
            }
        }
    }
    // Without columns the file is one chunk: its rows are all rows.
    if (_columns.isEmpty() && (!_append || rows > 0))
        return QStringLiteral("Die Datei enthält keine Spalten, die importiert werden könnten.");
    if (_append) return QString();
    // More columns than SQLite allows in a table would only fail in CREATE TABLE with its
    // English message.
    const int max_columns = sqlite3_limit(_db.raw_connection(), SQLITE_LIMIT_COLUMN, -1);
    if (_columns.size() > max_columns)
        return QStringLiteral("Die Datei hat %1 Spalten; eine SQLite-Tabelle kann höchstens %2 Spalten haben. Wählen Sie "
                              "in Schritt 3 weniger Spalten aus.")
            .arg(QString::number(_columns.size()), QString::number(max_columns));
    // A new table needs a free name (tables, views and saved queries, ASCII case ignored).
    if (_db.table_exists(_table))
        return QStringLiteral("Tabelle \"%1\" existiert bereits. Wählen Sie 'Anfügen' oder einen anderen Namen.").arg(_table);
    const auto [free, message] = _db.name_available(_table);
    if (!free) return message;
    return QString();
}

// Begins the import's transaction, makes the new table in it (a failed or stopped import
// leaves none) or empties the target for a re-import, and prepares the insert.
void ImportRun::begin_writing()
{
    QStringList quoted, marks;
    for (const QString& c : _columns) {
        quoted.append(quote_identifier(c));
        marks.append(QStringLiteral("?"));
    }
    _db.commit();  // nothing of the caller's may join this import's transaction
    _tx.emplace(_db.transaction(TransactionMode::Immediate));
    if (!_append) {
        QStringList definitions;
        for (const QString& c : _columns) {
            const QString type = type_of(_types, c);
            if (_key && c == *_key)
                definitions.append(_config.pk_autoincrement ? quote_identifier(c) + QStringLiteral(" INTEGER PRIMARY KEY AUTOINCREMENT")
                                                            : quote_identifier(c) + u' ' + type + QStringLiteral(" PRIMARY KEY"));
            else
                definitions.append(quote_identifier(c) + u' ' + type);
        }
        _db.execute_internal(
            QStringLiteral("CREATE TABLE %1 (%2)").arg(quote_identifier(_table), definitions.join(QStringLiteral(", "))));
    }
    if (_config.empty_target_first && _append) _db.execute_internal(QStringLiteral("DELETE FROM ") + quote_identifier(_table));
    sqlite3* raw = _db.raw_connection();
    _length_limit = sqlite3_limit(raw, SQLITE_LIMIT_LENGTH, -1);
    if (_columns.isEmpty()) return;
    const QString head = QStringLiteral("INSERT INTO %1 (%2) VALUES ").arg(quote_identifier(_table), quoted.join(QStringLiteral(", ")));
    const QString values = u'(' + marks.join(QStringLiteral(", ")) + u')';
    _insert = std::make_unique<Statement>(raw, head + values);
    // A new table has no trigger or conflict clause: a refused statement is undone whole.
    const int variables = sqlite3_limit(raw, SQLITE_LIMIT_VARIABLE_NUMBER, -1);
    _batch_rows = std::min<qsizetype>(BATCH_ROWS, variables / _columns.size());
    if (!_append && _batch_rows > 1) {
        QStringList rows;
        for (qsizetype i = 0; i < _batch_rows; ++i) rows.append(values);
        _batch = std::make_unique<Statement>(raw, head + rows.join(QStringLiteral(", ")));
    }
}

// Ends the writing without keeping anything of it.
void ImportRun::stop_writing()
{
    _insert.reset();
    _batch.reset();
    _error_insert.reset();
    _rejected_insert.reset();
    if (_tx && _tx->is_active()) _tx->rollback();
    _tx.reset();
}

// The conversions by type, in the order of the types; a fractional value in an INTEGER
// column ends the writing (what was written is rolled back) and from then on only the
// INTEGER columns are looked at, for the explanation.
void ImportRun::convert(Frame& chunk, qint64 first_row)
{
    for (size_t k = 0; k < _typed.size(); ++k) {
        Typed& t = _typed[k];
        if (!t.present || !chunk.has_column(t.name)) continue;
        const Series& values = chunk.column(t.name);
        if (t.type == QLatin1String("INTEGER")) {
            Series numbers = to_numeric(values);
            if (_note_non_integer_examples(values, numbers, first_row, &t.fractional)) {
                t.has_fraction = true;
                if (_mode == Mode::Insert) {
                    stop_writing();
                    _mode = Mode::Check;
                }
            }
            if (_mode != Mode::Insert) continue;
            Series whole = numbers.astype_whole();
            note_nulled(t, values, whole, first_row);
            chunk.set_column(t.name, std::move(whole));
        } else if (_mode != Mode::Insert) {
            continue;
        } else if (t.type == QLatin1String("REAL") || t.type == QLatin1String("NUMERIC")) {
            Series numbers = _config.decimal_sep == QLatin1String(",")
                                 ? to_numeric(values.astype_text().str_replace(QStringLiteral(","), QStringLiteral(".")))
                                 : to_numeric(values);
            note_nulled(t, values, numbers, first_row);
            chunk.set_column(t.name, std::move(numbers));
        } else if (t.type == QLatin1String("DATE")) {
            const Series dates = to_datetime(values.str_strip(), _config.date_format);
            if (!t.settled && !t.with_time && _has_time_of_day(dates)) {
                t.with_time = true;
                t.needs_time = t.wrote_dates;  // the earlier chunks' dates get their time at the end
            }
            Series texts = _format_datetimes(dates, t.with_time);
            if (!t.with_time)
                for (qsizetype i = 0; i < texts.size() && !t.wrote_dates; ++i) t.wrote_dates = texts.kind(i) == CellKind::Text;
            note_nulled(t, values, texts, first_row);
            chunk.set_column(t.name, std::move(texts));
        }
    }
}

// The values that held something before the conversion and are missing after it.
void ImportRun::note_nulled(Typed& t, const Series& before, const Series& after, qint64 first_row)
{
    for (qsizetype i = 0; i < before.size(); ++i) {
        if (before.is_na(i) || !after.is_na(i)) continue;
        ++t.nulled_count;
        if (t.nulled.size() >= NULLED_EXAMPLES) continue;
        QString value = before.text_form(i);
        if (before.kind(i) == CellKind::Text) {
            if (value.size() > NULLED_VALUE_CHARS) value = value.left(NULLED_VALUE_CHARS) + QStringLiteral("…");
            value = py_repr(value);
        }
        t.nulled.push_back({t.name, t.type, first_row + before.position(i), value});
    }
}

qint64 ImportRun::estimated_rows(qint64 done) const
{
    qint64 estimate = -1;
    if (_bytes_total > 0 && _bytes_read > 0)
        estimate = static_cast<qint64>(double(_rows_seen) * double(_bytes_total) / double(_bytes_read));
    return std::max(estimate, done + 1);  // not done before the commit
}

// Binds the values of row r at the parameters from `first` on. Gives the reason when a
// value cannot be bound (then the row must not be stepped: a refused bind leaves NULL).
QString ImportRun::bind_row(sqlite3_stmt* stmt, const Frame& chunk, qsizetype r, int first, bool* too_long)
{
    for (qsizetype c = 0; c < chunk.column_count(); ++c) {
        const Series& s = chunk.column_at(c);
        const int index = first + static_cast<int>(c);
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
        case CellKind::BigWhole: return too_big_message(chunk.columns()[c], s.bytes(r));
        case CellKind::Real: {
            const double d = s.real(r);
            rc = std::isnan(d) ? sqlite3_bind_null(stmt, index) : sqlite3_bind_double(stmt, index, d);
            break;
        }
        case CellKind::Bool: rc = sqlite3_bind_int(stmt, index, s.boolean(r) ? 1 : 0); break;
        case CellKind::Date:
        case CellKind::DateTime: {
            const std::string text = _coerce(s.at(r)).text_value().toStdString();
            bound_bytes = text.size();
            rc = sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        }
        }
        if (rc == SQLITE_TOOBIG) {
            *too_long = true;
            return too_long_message(chunk.columns()[c], bound_bytes, _length_limit);
        }
        if (rc != SQLITE_OK) throw aborted(rc, QString::fromUtf8(sqlite3_errmsg(_db.raw_connection())));
    }
    return QString();
}

// One row by the one-row statement: inserted, or an entry of the error table.
void ImportRun::insert_row(const Frame& chunk, qsizetype r, qint64 row)
{
    sqlite3_stmt* stmt = _insert->get();
    bool too_long = false;
    QString reason = bind_row(stmt, chunk, r, 1, &too_long);
    if (reason.isNull()) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE) {
            ++_imported;
        } else {
            const int code = primary_result_code(rc);
            const QString message = _insert->message();
            sqlite3_reset(stmt);
            // SQLite may have rolled the whole transaction back on its own.
            if (is_fatal(code) || !_db.in_transaction()) throw aborted(code, message);
            reason = DatabaseManager::error_message(code, message);
            too_long = code == SQLITE_TOOBIG;
        }
        sqlite3_reset(stmt);
    }
    if (reason.isNull()) return;
    try {
        write_rejected(chunk, r, row, reason, too_long);
    } catch (const DatabaseError& e) {
        if (e.message().startsWith(ABORTED_PREFIX)) throw;
        throw DatabaseError(ABORTED_PREFIX + e.message());
    }
}

// A batch of rows by the many-row statement. False when SQLite refused it: the statement
// is then undone as a whole (the table is the import's own: no trigger, no conflict clause
// that would keep part of it), and the caller inserts the rows one by one.
bool ImportRun::insert_batch(const Frame& chunk, qsizetype r)
{
    sqlite3_stmt* stmt = _batch->get();
    const int ncols = static_cast<int>(chunk.column_count());
    for (qsizetype i = 0; i < _batch_rows; ++i) {
        bool too_long = false;
        if (!bind_row(stmt, chunk, r + i, 1 + static_cast<int>(i) * ncols, &too_long).isNull()) {
            sqlite3_reset(stmt);
            return false;
        }
    }
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) {
        sqlite3_reset(stmt);
        _imported += _batch_rows;
        return true;
    }
    const int code = primary_result_code(rc);
    const QString message = _batch->message();
    sqlite3_reset(stmt);
    if (is_fatal(code) || !_db.in_transaction()) throw aborted(code, message);
    return false;
}

// All rows of the chunk, in order. A row that SQLite refuses, or whose value it cannot take,
// becomes an entry; a failure of the transaction itself throws (and the transaction's guard
// rolls back). Into a new table rows go in batches while none is refused.
void ImportRun::insert_chunk(const Frame& chunk, qint64 first_row)
{
    if (chunk.column_count() == 0 || !_insert) return;
    const qsizetype nrows = chunk.row_count();
    for (qsizetype r = 0; r < nrows;) {
        qsizetype done = 1;
        if (_batch && r + _batch_rows <= nrows && _single_rows == 0) {
            if (insert_batch(chunk, r)) done = _batch_rows;
            else _single_rows = SINGLE_AFTER_REFUSAL;  // go row by row for a while
        }
        if (done == 1) {
            for (qsizetype i = 0; i < (_single_rows ? std::min<qsizetype>(_batch_rows, nrows - r) : 1); ++i)
                insert_row(chunk, r + i, first_row + r + i);
            done = _single_rows ? std::min<qsizetype>(_batch_rows, nrows - r) : 1;
            if (_single_rows) --_single_rows;
        }
        const qint64 before = _attempted;
        _attempted += done;
        r += done;
        if (_progress && _attempted / PROGRESS_EVERY != before / PROGRESS_EVERY)
            _progress(ImportStage::Inserting, _attempted, estimated_rows(_attempted));
    }
}

// Makes the target's error table in the import's transaction (replacing an earlier one) at
// its first entry, so that an import without entries leaves an earlier one untouched.
void ImportRun::open_error_table()
{
    if (_error_insert) return;
    try {
        make_error_table();
    } catch (const DatabaseError& e) {
        throw DatabaseError(ABORTED_PREFIX + e.message());
    }
}

void ImportRun::make_error_table()
{
    _result.error_table = IMPORT_ERROR_TABLE_PREFIX + _table;
    const QString& name = _result.error_table;
    // A view, index or trigger of that name would stop the DROP with SQLite's English advice.
    if (const std::optional<Row> other = _db.fetch_one_internal(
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
    _db.execute_internal(QStringLiteral("DROP TABLE IF EXISTS ") + quote_identifier(name));
    _db.execute_internal(QStringLiteral("CREATE TABLE ") + quote_identifier(name)
                         + QStringLiteral(" (Zeile INTEGER, Fehler TEXT, Daten TEXT)"));
    _error_insert = std::make_unique<Statement>(_db.raw_connection(), QStringLiteral("INSERT INTO ") + quote_identifier(name)
                                                                          + QStringLiteral(" VALUES (?,?,?)"));
}

// Noted rows go straight into the error table: they come first in it.
void ImportRun::write_noted(std::vector<ImportErrorEntry>&& entries)
{
    if (entries.empty()) return;
    open_error_table();
    try {
        write_noted_rows(entries);
    } catch (const DatabaseError& e) {
        throw DatabaseError(ABORTED_PREFIX + e.message());
    }
}

void ImportRun::write_noted_rows(std::vector<ImportErrorEntry>& entries)
{
    const auto limit = static_cast<qsizetype>(_length_limit);
    for (ImportErrorEntry& e : entries) {
        if (const int rc = sqlite3_bind_int64(_error_insert->get(), 1, e.Zeile); rc != SQLITE_OK)
            throw DatabaseError(DatabaseManager::error_message(rc, _error_insert->message()));
        // Texts are cut so that the entry fits the connection's length limit rather than fail.
        bind_cut_text(*_error_insert, 2, e.Fehler, _utf8_a, limit / 4);
        bind_cut_text(*_error_insert, 3, e.Daten, _utf8_b, limit - _utf8_a.size() - 64);  // room for the record's header
        step_done(*_error_insert);
        ++_noted_count;
        if (_noted_kept.size() < RESULT_ENTRIES) _noted_kept.push_back(std::move(e));
    }
}

// Rejected rows follow the noted ones: until the end they wait in a temporary table (on
// disk like the database's own pages, not in memory).
void ImportRun::write_rejected(const Frame& chunk, qsizetype r, qint64 row, const QString& reason, bool too_long)
{
    std::vector<Cell> values;
    values.reserve(static_cast<size_t>(chunk.column_count()));
    for (qsizetype c = 0; c < chunk.column_count(); ++c) {
        const Series& s = chunk.column_at(c);
        const std::string_view b = too_long && s.kind(r) == CellKind::Text ? s.bytes(r) : std::string_view();
        if (b.size() <= DATEN_VALUE_BYTES) {
            values.push_back(s.at(r));
            continue;
        }
        // The Daten text of a row too long for SQLite: long texts cut to their first bytes.
        size_t cut = DATEN_VALUE_BYTES;
        while (cut > 0 && (static_cast<unsigned char>(b[cut]) & 0xC0) == 0x80) --cut;  // at a character's start
        values.push_back(Cell::text(QString::fromUtf8(b.data(), static_cast<qsizetype>(cut))
                                    + QStringLiteral(" … (gekürzt, %1 Bytes)").arg(b.size())));
    }
    Rejected rejected;
    rejected.entry = {row, reason, _row_data_text(chunk.columns(), values, &_value_ends)};
    for (size_t k = 0; k < _typed.size(); ++k) {
        const Typed& t = _typed[k];
        if (t.type != QLatin1String("DATE") || t.settled || t.with_time) continue;
        const qsizetype c = chunk.columns().indexOf(t.name);
        if (c < 0 || values[size_t(c)].kind() != CellKind::Text) continue;
        if (!rejected.marks.isEmpty()) rejected.marks += u',';
        rejected.marks += QString::number(k) + u':' + QString::number(_value_ends[size_t(c)]);
    }
    if (!_rejected_insert) {
        sqlite3* raw = _db.raw_connection();
        run_raw(raw, QStringLiteral("DROP TABLE IF EXISTS ") + REJECTED_TABLE);
        run_raw(raw, QStringLiteral("CREATE TABLE ") + REJECTED_TABLE + QStringLiteral(" (Zeile INTEGER, Fehler TEXT, Daten TEXT, Marken TEXT)"));
        _rejected_insert = std::make_unique<Statement>(raw, QStringLiteral("INSERT INTO ") + REJECTED_TABLE
                                                                + QStringLiteral(" VALUES (?,?,?,?)"));
    }
    Statement& st = *_rejected_insert;
    const auto limit = static_cast<qsizetype>(_length_limit);
    sqlite3_bind_int64(st.get(), 1, row);
    QByteArray marks_utf8;
    bind_cut_text(st, 4, rejected.marks, marks_utf8, limit / 4);
    bind_cut_text(st, 2, rejected.entry.Fehler, _utf8_a, limit / 4);
    bind_cut_text(st, 3, rejected.entry.Daten, _utf8_b, limit - _utf8_a.size() - marks_utf8.size() - 64);
    step_done(st);
    ++_rejected_count;
    if (_rejected_kept.size() < RESULT_ENTRIES) _rejected_kept.push_back(std::move(rejected));
}

ImportResult ImportRun::finish()
{
    if (_progress && _mode == Mode::Insert) _progress(ImportStage::Reading, _bytes_read, _bytes_total);
    _result.rows_total = _rows_seen;
    // A fractional INTEGER value: the first such column of the types, with its examples.
    for (const Typed& t : _typed)
        if (t.has_fraction) return refused(_result, _non_integer_explanation(t.name, t.fractional));
    if (!_refusal.isNull()) {
        if (!_scan_integers) _result.rows_total = 0;  // refused before the values were counted
        return refused(_result, _refusal);
    }
    if (_setup_error) std::rethrow_exception(_setup_error);

    std::vector<bool> timed;
    for (const Typed& t : _typed) timed.push_back(t.needs_time);
    give_early_dates_their_time(timed);

    // Replacing the rows by none at all would only empty the table: the old rows stay.
    if (_config.empty_target_first && _append && _imported == 0 && _rejected_count > 0) {
        stop_writing();
        std::vector<ImportErrorEntry> first;
        for (const Rejected& r : _rejected_kept) first.push_back(r.entry);
        return refused(_result, all_rows_rejected_message(_table, _rejected_count, first));
    }
    if (_rejected_count > 0) open_error_table();
    try {
        if (_rejected_count > 0) move_rejected_to_error_table(timed);
        _insert.reset();
        _batch.reset();
        _error_insert.reset();
        if (_tx) _tx->commit();
    } catch (const DatabaseError& e) {
        stop_writing();
        if (e.message().startsWith(ABORTED_PREFIX)) throw;
        throw DatabaseError(ABORTED_PREFIX + e.message());
    }
    _tx.reset();
    if (_progress) _progress(ImportStage::Inserting, _attempted, _attempted);
    return success_result();
}

// Rows that went in before a later chunk showed the column's times get them now: the table
// is new, so all its rows are this import's. So do the kept entries of rejected rows.
void ImportRun::give_early_dates_their_time(const std::vector<bool>& timed)
{
    for (const Typed& t : _typed) {
        if (!t.needs_time) continue;
        const QString column = quote_identifier(t.name);
        run_raw(_db.raw_connection(), QStringLiteral("UPDATE %1 SET %2 = %2 || ' 00:00:00' WHERE typeof(%2) = 'text' AND "
                                                     "length(%2) = 10")
                                          .arg(quote_identifier(_table), column));
    }
    for (Rejected& r : _rejected_kept) r.entry.Daten = with_times(r.entry.Daten, r.marks, timed);
}

// The rejected rows waiting in the temporary table go into the error table after the noted
// ones, their DATE values with the times the column turned out to have.
void ImportRun::move_rejected_to_error_table(const std::vector<bool>& timed)
{
    _rejected_insert.reset();
    const auto limit = static_cast<qsizetype>(_length_limit);
    {
        Statement read(_db.raw_connection(),
                       QStringLiteral("SELECT Zeile, Fehler, Daten, Marken FROM ") + REJECTED_TABLE + QStringLiteral(" ORDER BY rowid"));
        const auto text_at = [&](int col) {
            return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(read.get(), col)),
                                     sqlite3_column_bytes(read.get(), col));
        };
        int rc;
        while ((rc = sqlite3_step(read.get())) == SQLITE_ROW) {
            sqlite3_bind_int64(_error_insert->get(), 1, sqlite3_column_int64(read.get(), 0));
            bind_cut_text(*_error_insert, 2, text_at(1), _utf8_a, limit / 4);
            bind_cut_text(*_error_insert, 3, with_times(text_at(2), text_at(3), timed), _utf8_b, limit - _utf8_a.size() - 64);
            step_done(*_error_insert);
        }
        if (rc != SQLITE_DONE) throw aborted(rc, read.message());
    }
    run_raw(_db.raw_connection(), QStringLiteral("DROP TABLE ") + REJECTED_TABLE);
}

ImportResult ImportRun::success_result()
{
    _result.success = true;
    _result.rows_imported = _imported;
    _result.rows_failed = _noted_count + _rejected_count;
    _result.errors = std::move(_noted_kept);
    for (Rejected& r : _rejected_kept) {
        if (_result.errors.size() >= RESULT_ENTRIES) break;
        _result.errors.push_back(std::move(r.entry));
    }
    for (const Typed& t : _typed) {
        _result.nulled_count += t.nulled_count;
        for (const NulledValue& v : t.nulled)
            if (_result.nulled_values.size() < NULLED_EXAMPLES) _result.nulled_values.push_back(v);
    }
    _result.message = QStringLiteral("%1 Datensatz/Datensätze erfolgreich importiert.").arg(_result.rows_imported);
    if (_rejected_count > 0)
        _result.message += QStringLiteral(" %1 Zeile(n) konnten nicht importiert werden. Details in der Fehlertabelle '%2'.")
                               .arg(QString::number(_rejected_count), _result.error_table);
    return _result;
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
    try {
        return ImportRun(_db, config, progress, _chunk_bytes, false).run();
    } catch (const SheetRangeChanged&) {
        // A workbook's chunks were cut to a dimension its cells did not keep: nothing of that
        // run was kept; read again with the used range measured first.
        return ImportRun(_db, config, progress, _chunk_bytes, true).run();
    }
}
