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
    Statement(sqlite3* db, const QString& sql) : db_(db)
    {
        const QByteArray utf8 = sql.toUtf8();
        const int rc = sqlite3_prepare_v3(db, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_PREPARE_PERSISTENT,
                                          &stmt_, nullptr);
        if (rc != SQLITE_OK) {
            const QString message = QString::fromUtf8(sqlite3_errmsg(db));
            sqlite3_finalize(stmt_);
            throw DatabaseError(DatabaseManager::error_message(rc, message));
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
    ImportRun(DatabaseManager& db, const ImportConfig& config, const ImportProgress& progress, qsizetype chunk_bytes)
        : db_(db), config_(config), progress_(progress), chunk_bytes_(chunk_bytes),
          types_(normalized_types(config.column_types)), table_(config.target_table.trimmed()),
          append_(config.if_exists == QLatin1String("append")), first_row_(config.header_row ? 2 : 1)
    {
        for (const auto& [name, type] : types_) {
            Typed t;
            t.name = name;
            t.type = type;
            typed_.push_back(std::move(t));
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
    void stop_writing();
    qint64 estimated_rows(qint64 done) const;

    DatabaseManager& db_;
    const ImportConfig& config_;
    const ImportProgress& progress_;
    const qsizetype chunk_bytes_;
    const ColumnTypes types_;
    const QString table_;
    const bool append_;
    const qint64 first_row_;
    std::vector<Typed> typed_;
    ImportResult result_;

    Mode mode_ = Mode::Start;
    bool in_chunk_ = false;  // an exception now comes from the writing, not from the reader
    QString refusal_;        // found before the values were looked at
    std::exception_ptr setup_error_;  // the table could not be made or emptied
    bool scan_integers_ = false;  // a refusal that a fractional INTEGER value still beats
    QStringList sanitized_, present_, columns_;
    std::optional<QString> key_;
    bool add_id_ = false;
    qint64 rows_seen_ = 0;
    qint64 bytes_read_ = 0, bytes_total_ = -1;

    // Writing. The statements are finalised before the transaction ends.
    std::optional<Transaction> tx_;
    std::unique_ptr<Statement> insert_, batch_, error_insert_, rejected_insert_;
    qsizetype batch_rows_ = 0;   // rows of the many-row statement
    qsizetype single_rows_ = 0;  // batches still to go row by row after a refused one
    int length_limit_ = 0;
    qint64 attempted_ = 0, imported_ = 0, noted_count_ = 0, rejected_count_ = 0;
    std::vector<ImportErrorEntry> noted_kept_;
    std::vector<Rejected> rejected_kept_;
    std::vector<qsizetype> value_ends_;
    QByteArray utf8_a_, utf8_b_;
};

const QString REJECTED_TABLE = QStringLiteral("temp.\"kalvento_import_abgelehnt\"");

struct PassDone {};

void ImportRun::read_chunks(const std::function<void(Frame&&)>& on_chunk, bool forward_reading)
{
    const ReadProgress reading = [&](qint64 done, qint64 total) {
        bytes_read_ = done;
        bytes_total_ = total;
        if (progress_ && (forward_reading || mode_ != Mode::Insert)) progress_(ImportStage::Reading, done, total);
    };
    if (is_excel_path(config_.file_path)) {
        on_chunk(read_excel(config_.file_path, std::nullopt, config_.header_row, config_.sheet, reading));
        return;
    }
    read_csv_chunks(config_.file_path, config_.separator, config_.encoding, config_.header_row, chunk_bytes_, on_chunk,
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
                for (Typed& t : typed_) {
                    if (t.type != QLatin1String("DATE") || !chunk.has_column(t.name)) continue;
                    if (!t.with_time)
                        t.with_time = _has_time_of_day(to_datetime(chunk.column(t.name).str_strip(), config_.date_format));
                    open = open || !t.with_time;
                }
                if (!open) throw PassDone();
            },
            true);
    } catch (const PassDone&) {
    } catch (const std::exception& e) {
        result_ = ImportResult();
        result_.message = read_failure(e);
        return false;
    }
    for (Typed& t : typed_) t.settled = t.type == QLatin1String("DATE");
    bytes_read_ = 0;
    return true;
}

ImportResult ImportRun::run()
{
    // Values of a DATE column get their time afterwards only in a new table, where nothing
    // else checks them; a DATE key must be unique in its final form.
    const auto is_date = [&](const QString& name) { return type_of(types_, name) == QLatin1String("DATE"); };
    const bool any_date = std::any_of(types_.begin(), types_.end(), [](const auto& t) { return t.second == QLatin1String("DATE"); });
    const bool date_key = !config_.pk_autoincrement && config_.pk_column && is_date(*config_.pk_column);
    if (any_date && !is_excel_path(config_.file_path) && (append_ || date_key) && !settle_date_columns())
        return result_;

    try {
        read_chunks([this](Frame&& chunk) { on_chunk(std::move(chunk)); }, false);
    } catch (const PassDone&) {
    } catch (const std::exception& e) {
        if (in_chunk_) throw;  // the database's failure, not the reader's
        stop_writing();
        ImportResult failed;
        failed.message = read_failure(e);
        return failed;
    }
    return finish();
}

void ImportRun::on_chunk(Frame&& chunk)
{
    in_chunk_ = true;
    if (mode_ == Mode::Start) setup(chunk);
    const qint64 first_row = first_row_ + rows_seen_;
    rows_seen_ += chunk.row_count();
    if (mode_ == Mode::Check && !scan_integers_) {
        in_chunk_ = false;
        return;
    }
    chunk.set_columns(sanitized_);
    if (mode_ == Mode::Insert && config_.selected_columns && config_.check_ignored_columns)
        write_noted(_ignored_column_data_rows(chunk, config_.selected_columns, first_row));
    if (config_.selected_columns) chunk = chunk.take_columns(present_);
    convert(chunk, first_row);
    if (mode_ == Mode::Insert) {
        if (add_id_) {
            Series ids;
            ids.reserve(chunk.row_count(), chunk.row_count() * 8);
            for (qsizetype i = 0; i < chunk.row_count(); ++i) ids.append_whole(first_row - first_row_ + i + 1);
            chunk.insert(0, QStringLiteral("id"), std::move(ids));
        }
        insert_chunk(chunk, first_row);
    }
    in_chunk_ = false;
}

void ImportRun::setup(const Frame& chunk)
{
    mode_ = Mode::Check;
    sanitized_ = _sanitize_columns(chunk.columns());
    QStringList columns = sanitized_;
    if (config_.selected_columns) {
        for (const QString& name : *config_.selected_columns)
            if (sanitized_.contains(name) && !present_.contains(name)) present_.append(name);
        if (present_.isEmpty()) {
            refusal_ = missing_columns_message(*config_.selected_columns);
            return;
        }
        columns = present_;
    }
    result_.file_name = QFileInfo(config_.file_path).fileName();
    for (const auto& [name, type] : types_) {
        if (!KNOWN_TYPES.contains(type)) {
            refusal_ = QStringLiteral("Unbekannter Datentyp %1 für die Spalte '%2'. Erlaubt sind TEXT, INTEGER, REAL, "
                                      "NUMERIC, BLOB und DATE.")
                           .arg(py_repr(type), name);
            return;
        }
    }
    for (Typed& t : typed_) t.present = columns.contains(t.name);
    scan_integers_ = true;
    refusal_ = check_target(columns, chunk.row_count());
    if (!refusal_.isNull()) return;
    try {
        begin_writing();
    } catch (const DatabaseError&) {
        // A failure of the table's creation or emptying comes after the checks of the
        // values, as when the whole file was checked first.
        stop_writing();
        setup_error_ = std::current_exception();
        return;
    }
    mode_ = Mode::Insert;
}

// The checks of the target, on the file's columns after the choice; decides the key
// column and whether the automatic key is added. Gives the refusal text, or a null text.
QString ImportRun::check_target(const QStringList& columns, qsizetype rows)
{
    db_._require_open();
    if (table_.isEmpty()) return QStringLiteral("Kein Tabellenname angegeben.");
    if (is_reserved_name(table_)) return RESERVED_NAME_MESSAGE;
    if (append_) {
        const QString problem = _validate_append_target(db_, table_, columns);
        if (!problem.isEmpty()) return problem;
    }
    columns_ = columns;
    key_ = config_.pk_column;
    if (config_.pk_autoincrement) {
        key_ = QStringLiteral("id");
        if (!append_) {
            auto own = std::find_if(columns.begin(), columns.end(),
                                    [](const QString& c) { return ascii_equals_ci(c, QStringLiteral("id")); });
            if (own != columns.end()) {
                key_ = *own;
            } else {
                add_id_ = true;
                columns_.prepend(QStringLiteral("id"));
            }
        }
    }
    // Without columns the file is one chunk: its rows are all rows.
    if (columns_.isEmpty() && (!append_ || rows > 0))
        return QStringLiteral("Die Datei enthält keine Spalten, die importiert werden könnten.");
    if (append_) return QString();
    // More columns than SQLite allows in a table would only fail in CREATE TABLE with its
    // English message.
    const int max_columns = sqlite3_limit(db_.raw_connection(), SQLITE_LIMIT_COLUMN, -1);
    if (columns_.size() > max_columns)
        return QStringLiteral("Die Datei hat %1 Spalten; eine SQLite-Tabelle kann höchstens %2 Spalten haben. Wählen Sie "
                              "in Schritt 3 weniger Spalten aus.")
            .arg(QString::number(columns_.size()), QString::number(max_columns));
    // A new table needs a free name (tables, views and saved queries, ASCII case ignored).
    if (db_.table_exists(table_))
        return QStringLiteral("Tabelle \"%1\" existiert bereits. Wählen Sie 'Anfügen' oder einen anderen Namen.").arg(table_);
    const auto [free, message] = db_.name_available(table_);
    if (!free) return message;
    return QString();
}

// Begins the import's transaction, makes the new table in it (a failed or stopped import
// leaves none) or empties the target for a re-import, and prepares the insert.
void ImportRun::begin_writing()
{
    QStringList quoted, marks;
    for (const QString& c : columns_) {
        quoted.append(quote_identifier(c));
        marks.append(QStringLiteral("?"));
    }
    db_.commit();  // nothing of the caller's may join this import's transaction
    tx_.emplace(db_.transaction(TransactionMode::Immediate));
    if (!append_) {
        QStringList definitions;
        for (const QString& c : columns_) {
            const QString type = type_of(types_, c);
            if (key_ && c == *key_)
                definitions.append(config_.pk_autoincrement ? quote_identifier(c) + QStringLiteral(" INTEGER PRIMARY KEY AUTOINCREMENT")
                                                            : quote_identifier(c) + u' ' + type + QStringLiteral(" PRIMARY KEY"));
            else
                definitions.append(quote_identifier(c) + u' ' + type);
        }
        db_.execute_internal(
            QStringLiteral("CREATE TABLE %1 (%2)").arg(quote_identifier(table_), definitions.join(QStringLiteral(", "))));
    }
    if (config_.empty_target_first && append_) db_.execute_internal(QStringLiteral("DELETE FROM ") + quote_identifier(table_));
    sqlite3* raw = db_.raw_connection();
    length_limit_ = sqlite3_limit(raw, SQLITE_LIMIT_LENGTH, -1);
    if (columns_.isEmpty()) return;
    const QString head = QStringLiteral("INSERT INTO %1 (%2) VALUES ").arg(quote_identifier(table_), quoted.join(QStringLiteral(", ")));
    const QString values = u'(' + marks.join(QStringLiteral(", ")) + u')';
    insert_ = std::make_unique<Statement>(raw, head + values);
    // A new table has no trigger or conflict clause: a refused statement is undone whole.
    const int variables = sqlite3_limit(raw, SQLITE_LIMIT_VARIABLE_NUMBER, -1);
    batch_rows_ = std::min<qsizetype>(BATCH_ROWS, variables / columns_.size());
    if (!append_ && batch_rows_ > 1) {
        QStringList rows;
        for (qsizetype i = 0; i < batch_rows_; ++i) rows.append(values);
        batch_ = std::make_unique<Statement>(raw, head + rows.join(QStringLiteral(", ")));
    }
}

// Ends the writing without keeping anything of it.
void ImportRun::stop_writing()
{
    insert_.reset();
    batch_.reset();
    error_insert_.reset();
    rejected_insert_.reset();
    if (tx_ && tx_->is_active()) tx_->rollback();
    tx_.reset();
}

// The conversions by type, in the order of the types; a fractional value in an INTEGER
// column ends the writing (what was written is rolled back) and from then on only the
// INTEGER columns are looked at, for the explanation.
void ImportRun::convert(Frame& chunk, qint64 first_row)
{
    for (size_t k = 0; k < typed_.size(); ++k) {
        Typed& t = typed_[k];
        if (!t.present || !chunk.has_column(t.name)) continue;
        const Series& values = chunk.column(t.name);
        if (t.type == QLatin1String("INTEGER")) {
            Series numbers = to_numeric(values);
            if (_note_non_integer_examples(values, numbers, first_row, &t.fractional)) {
                t.has_fraction = true;
                if (mode_ == Mode::Insert) {
                    stop_writing();
                    mode_ = Mode::Check;
                }
            }
            if (mode_ != Mode::Insert) continue;
            Series whole = numbers.astype_whole();
            note_nulled(t, values, whole, first_row);
            chunk.set_column(t.name, std::move(whole));
        } else if (mode_ != Mode::Insert) {
            continue;
        } else if (t.type == QLatin1String("REAL") || t.type == QLatin1String("NUMERIC")) {
            Series numbers = config_.decimal_sep == QLatin1String(",")
                                 ? to_numeric(values.astype_text().str_replace(QStringLiteral(","), QStringLiteral(".")))
                                 : to_numeric(values);
            note_nulled(t, values, numbers, first_row);
            chunk.set_column(t.name, std::move(numbers));
        } else if (t.type == QLatin1String("DATE")) {
            const Series dates = to_datetime(values.str_strip(), config_.date_format);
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
    if (bytes_total_ > 0 && bytes_read_ > 0)
        estimate = static_cast<qint64>(double(rows_seen_) * double(bytes_total_) / double(bytes_read_));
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
            return too_long_message(chunk.columns()[c], bound_bytes, length_limit_);
        }
        if (rc != SQLITE_OK) throw aborted(rc, QString::fromUtf8(sqlite3_errmsg(db_.raw_connection())));
    }
    return QString();
}

// One row by the one-row statement: inserted, or an entry of the error table.
void ImportRun::insert_row(const Frame& chunk, qsizetype r, qint64 row)
{
    sqlite3_stmt* stmt = insert_->get();
    bool too_long = false;
    QString reason = bind_row(stmt, chunk, r, 1, &too_long);
    if (reason.isNull()) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE) {
            ++imported_;
        } else {
            const int code = primary_result_code(rc);
            const QString message = insert_->message();
            sqlite3_reset(stmt);
            // SQLite may have rolled the whole transaction back on its own.
            if (is_fatal(code) || !db_.in_transaction()) throw aborted(code, message);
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
    sqlite3_stmt* stmt = batch_->get();
    const int ncols = static_cast<int>(chunk.column_count());
    for (qsizetype i = 0; i < batch_rows_; ++i) {
        bool too_long = false;
        if (!bind_row(stmt, chunk, r + i, 1 + static_cast<int>(i) * ncols, &too_long).isNull()) {
            sqlite3_reset(stmt);
            return false;
        }
    }
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) {
        sqlite3_reset(stmt);
        imported_ += batch_rows_;
        return true;
    }
    const int code = primary_result_code(rc);
    const QString message = batch_->message();
    sqlite3_reset(stmt);
    if (is_fatal(code) || !db_.in_transaction()) throw aborted(code, message);
    return false;
}

// All rows of the chunk, in order. A row that SQLite refuses, or whose value it cannot take,
// becomes an entry; a failure of the transaction itself throws (and the transaction's guard
// rolls back). Into a new table rows go in batches while none is refused.
void ImportRun::insert_chunk(const Frame& chunk, qint64 first_row)
{
    if (chunk.column_count() == 0 || !insert_) return;
    const qsizetype nrows = chunk.row_count();
    for (qsizetype r = 0; r < nrows;) {
        qsizetype done = 1;
        if (batch_ && r + batch_rows_ <= nrows && single_rows_ == 0) {
            if (insert_batch(chunk, r)) done = batch_rows_;
            else single_rows_ = SINGLE_AFTER_REFUSAL;  // go row by row for a while
        }
        if (done == 1) {
            for (qsizetype i = 0; i < (single_rows_ ? std::min<qsizetype>(batch_rows_, nrows - r) : 1); ++i)
                insert_row(chunk, r + i, first_row + r + i);
            done = single_rows_ ? std::min<qsizetype>(batch_rows_, nrows - r) : 1;
            if (single_rows_) --single_rows_;
        }
        const qint64 before = attempted_;
        attempted_ += done;
        r += done;
        if (progress_ && attempted_ / PROGRESS_EVERY != before / PROGRESS_EVERY)
            progress_(ImportStage::Inserting, attempted_, estimated_rows(attempted_));
    }
}

// Makes the target's error table in the import's transaction (replacing an earlier one) at
// its first entry, so that an import without entries leaves an earlier one untouched.
void ImportRun::open_error_table()
{
    if (error_insert_) return;
    try {
        make_error_table();
    } catch (const DatabaseError& e) {
        throw DatabaseError(ABORTED_PREFIX + e.message());
    }
}

void ImportRun::make_error_table()
{
    result_.error_table = IMPORT_ERROR_TABLE_PREFIX + table_;
    const QString& name = result_.error_table;
    // A view, index or trigger of that name would stop the DROP with SQLite's English advice.
    if (const std::optional<Row> other = db_.fetch_one_internal(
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
    db_.execute_internal(QStringLiteral("DROP TABLE IF EXISTS ") + quote_identifier(name));
    db_.execute_internal(QStringLiteral("CREATE TABLE ") + quote_identifier(name)
                         + QStringLiteral(" (Zeile INTEGER, Fehler TEXT, Daten TEXT)"));
    error_insert_ = std::make_unique<Statement>(db_.raw_connection(), QStringLiteral("INSERT INTO ") + quote_identifier(name)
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
    const auto limit = static_cast<qsizetype>(length_limit_);
    for (ImportErrorEntry& e : entries) {
        if (const int rc = sqlite3_bind_int64(error_insert_->get(), 1, e.Zeile); rc != SQLITE_OK)
            throw DatabaseError(DatabaseManager::error_message(rc, error_insert_->message()));
        // Texts are cut so that the entry fits the connection's length limit rather than fail.
        bind_cut_text(*error_insert_, 2, e.Fehler, utf8_a_, limit / 4);
        bind_cut_text(*error_insert_, 3, e.Daten, utf8_b_, limit - utf8_a_.size() - 64);  // room for the record's header
        step_done(*error_insert_);
        ++noted_count_;
        if (noted_kept_.size() < RESULT_ENTRIES) noted_kept_.push_back(std::move(e));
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
    rejected.entry = {row, reason, _row_data_text(chunk.columns(), values, &value_ends_)};
    for (size_t k = 0; k < typed_.size(); ++k) {
        const Typed& t = typed_[k];
        if (t.type != QLatin1String("DATE") || t.settled || t.with_time) continue;
        const qsizetype c = chunk.columns().indexOf(t.name);
        if (c < 0 || values[size_t(c)].kind() != CellKind::Text) continue;
        if (!rejected.marks.isEmpty()) rejected.marks += u',';
        rejected.marks += QString::number(k) + u':' + QString::number(value_ends_[size_t(c)]);
    }
    if (!rejected_insert_) {
        sqlite3* raw = db_.raw_connection();
        run_raw(raw, QStringLiteral("DROP TABLE IF EXISTS ") + REJECTED_TABLE);
        run_raw(raw, QStringLiteral("CREATE TABLE ") + REJECTED_TABLE + QStringLiteral(" (Zeile INTEGER, Fehler TEXT, Daten TEXT, Marken TEXT)"));
        rejected_insert_ = std::make_unique<Statement>(raw, QStringLiteral("INSERT INTO ") + REJECTED_TABLE
                                                                + QStringLiteral(" VALUES (?,?,?,?)"));
    }
    Statement& st = *rejected_insert_;
    const auto limit = static_cast<qsizetype>(length_limit_);
    sqlite3_bind_int64(st.get(), 1, row);
    QByteArray marks_utf8;
    bind_cut_text(st, 4, rejected.marks, marks_utf8, limit / 4);
    bind_cut_text(st, 2, rejected.entry.Fehler, utf8_a_, limit / 4);
    bind_cut_text(st, 3, rejected.entry.Daten, utf8_b_, limit - utf8_a_.size() - marks_utf8.size() - 64);
    step_done(st);
    ++rejected_count_;
    if (rejected_kept_.size() < RESULT_ENTRIES) rejected_kept_.push_back(std::move(rejected));
}

ImportResult ImportRun::finish()
{
    if (progress_ && mode_ == Mode::Insert) progress_(ImportStage::Reading, bytes_read_, bytes_total_);
    result_.rows_total = rows_seen_;
    // A fractional INTEGER value: the first such column of the types, with its examples.
    for (const Typed& t : typed_)
        if (t.has_fraction) return refused(result_, _non_integer_explanation(t.name, t.fractional));
    if (!refusal_.isNull()) {
        if (!scan_integers_) result_.rows_total = 0;  // refused before the values were counted
        return refused(result_, refusal_);
    }
    if (setup_error_) std::rethrow_exception(setup_error_);

    std::vector<bool> timed;
    for (const Typed& t : typed_) timed.push_back(t.needs_time);
    // Rows that went in before a later chunk showed the column's times get them now: the
    // table is new, so all its rows are this import's.
    for (const Typed& t : typed_) {
        if (!t.needs_time) continue;
        const QString column = quote_identifier(t.name);
        run_raw(db_.raw_connection(), QStringLiteral("UPDATE %1 SET %2 = %2 || ' 00:00:00' WHERE typeof(%2) = 'text' AND "
                                                     "length(%2) = 10")
                                          .arg(quote_identifier(table_), column));
    }
    for (Rejected& r : rejected_kept_) r.entry.Daten = with_times(r.entry.Daten, r.marks, timed);

    // Replacing the rows by none at all would only empty the table: the old rows stay.
    if (config_.empty_target_first && append_ && imported_ == 0 && rejected_count_ > 0) {
        stop_writing();
        std::vector<ImportErrorEntry> first;
        for (const Rejected& r : rejected_kept_) first.push_back(r.entry);
        return refused(result_, all_rows_rejected_message(table_, rejected_count_, first));
    }
    if (rejected_count_ > 0) open_error_table();
    try {
        if (rejected_count_ > 0) {
            rejected_insert_.reset();
            const auto limit = static_cast<qsizetype>(length_limit_);
            Statement read(db_.raw_connection(),
                           QStringLiteral("SELECT Zeile, Fehler, Daten, Marken FROM ") + REJECTED_TABLE + QStringLiteral(" ORDER BY rowid"));
            const auto text_at = [&](int col) {
                return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(read.get(), col)),
                                         sqlite3_column_bytes(read.get(), col));
            };
            int rc;
            while ((rc = sqlite3_step(read.get())) == SQLITE_ROW) {
                sqlite3_bind_int64(error_insert_->get(), 1, sqlite3_column_int64(read.get(), 0));
                bind_cut_text(*error_insert_, 2, text_at(1), utf8_a_, limit / 4);
                bind_cut_text(*error_insert_, 3, with_times(text_at(2), text_at(3), timed), utf8_b_,
                              limit - utf8_a_.size() - 64);
                step_done(*error_insert_);
            }
            if (rc != SQLITE_DONE) throw aborted(rc, read.message());
        }
        if (rejected_count_ > 0) {
            run_raw(db_.raw_connection(), QStringLiteral("DROP TABLE ") + REJECTED_TABLE);
        }
        insert_.reset();
        batch_.reset();
        error_insert_.reset();
        if (tx_) tx_->commit();
    } catch (const DatabaseError& e) {
        stop_writing();
        if (e.message().startsWith(ABORTED_PREFIX)) throw;
        throw DatabaseError(ABORTED_PREFIX + e.message());
    }
    tx_.reset();
    if (progress_) progress_(ImportStage::Inserting, attempted_, attempted_);

    result_.success = true;
    result_.rows_imported = imported_;
    result_.rows_failed = noted_count_ + rejected_count_;
    result_.errors = std::move(noted_kept_);
    for (Rejected& r : rejected_kept_) {
        if (result_.errors.size() >= RESULT_ENTRIES) break;
        result_.errors.push_back(std::move(r.entry));
    }
    for (const Typed& t : typed_) {
        result_.nulled_count += t.nulled_count;
        for (const NulledValue& v : t.nulled)
            if (result_.nulled_values.size() < NULLED_EXAMPLES) result_.nulled_values.push_back(v);
    }
    result_.message = QStringLiteral("%1 Datensatz/Datensätze erfolgreich importiert.").arg(result_.rows_imported);
    if (rejected_count_ > 0)
        result_.message += QStringLiteral(" %1 Zeile(n) konnten nicht importiert werden. Details in der Fehlertabelle '%2'.")
                               .arg(QString::number(rejected_count_), result_.error_table);
    return result_;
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
    return ImportRun(db_, config, progress, chunk_bytes_).run();
}
