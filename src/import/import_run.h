#pragma once
// One import run (DataImporter::import_data): the file read chunk by chunk and written
// inside one transaction. The flow and the checks are in import_run.cpp, the writing of the
// rows and of the error table in import_run_writing.cpp.
#include <exception>
#include <functional>
#include <optional>

#include "database/prepared_statement.h"
#include "import/importer.h"

namespace importer_detail {

inline const QString ABORTED_PREFIX =
    QStringLiteral("Der Import wurde abgebrochen; keine Zeile dieses Imports wurde gespeichert.\n");

// The reader's message of any failure while reading.
QString read_failure(const std::exception& e);

// A text of a CSV file that starts with an apostrophe before one of the characters the CSV
// export guards that way (FORMULA_PREFIXES) loses the apostrophe: the export put it there, so
// that the file reads back as it was written. Gives the number of texts changed; the
// columns' names must be unique.
qint64 drop_formula_guards(Frame& frame);

// Column types with one entry per name (the position of its first entry, the type of its
// last, as a JSON object gives them) and the type names in upper case.
ColumnTypes normalized_types(const ColumnTypes& types);

QString type_of(const ColumnTypes& types, const QString& column);

// A rejected row as the result keeps it, with the places where a DATE column's values
// gain their time once a later chunk shows that the column has times.
struct Rejected {
    ImportErrorEntry entry;
    QString marks;  // "k:offset,…": DATE column k, offset in Daten
};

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
    QString bind_row(PreparedStatement& st, const Frame& chunk, qsizetype r, int first, bool* too_long);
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
    PreparedStatement _insert, _batch, _error_insert, _rejected_insert;
    qsizetype _batch_rows = 0;   // rows of the many-row statement
    qsizetype _single_rows = 0;  // batches still to go row by row after a refused one
    int _length_limit = 0;
    qint64 _attempted = 0, _imported = 0, _noted_count = 0, _rejected_count = 0;
    std::vector<ImportErrorEntry> _noted_kept;
    std::vector<Rejected> _rejected_kept;
    std::vector<qsizetype> _value_ends;
    QByteArray _utf8_a, _utf8_b;
};

}  // namespace importer_detail
