#include "import/import_run.h"

#include <QFileInfo>
#include <algorithm>
#include <charconv>
#include <cmath>

#include "common/text_cut.h"
#include "database/sql_utils.h"
#include "database/sql_value.h"
#include "database/sql_vocabulary.h"

namespace importer_detail {

namespace {

constexpr size_t NULLED_EXAMPLES = 10;  // values set to NULL that the result names
constexpr qsizetype NULLED_VALUE_CHARS = 60;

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

struct PassDone {};

// Whole numbers beyond 64 bits as the nearest double, for REAL and NUMERIC columns: the
// export writes a real of 1e19 or more as "1e+19", which reads as a whole number. One beyond
// the doubles' range too is missing, as "1e999" is.
Series wide_wholes_as_reals(Series numbers)
{
    qsizetype first = 0;
    while (first < numbers.size() && numbers.kind(first) != CellKind::BigWhole) ++first;
    if (first == numbers.size()) return numbers;
    Series out;
    out.reserve(numbers.size(), numbers.byte_size());
    for (qsizetype i = 0; i < numbers.size(); ++i) {
        if (i < first || numbers.kind(i) != CellKind::BigWhole) {
            out.append_from(numbers, i);
            continue;
        }
        const std::string_view digits = numbers.bytes(i);
        double d = 0;
        const auto res = std::from_chars(digits.data(), digits.data() + digits.size(), d);
        if (res.ec == std::errc() && std::isfinite(d)) out.append_real(d);
        else out.append_missing();
    }
    return out;
}

}  // namespace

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
                    if (!t.with_time) {
                        const Series& values = chunk.column(t.name);
                        t.with_time = _keeps_time_of_day(values, to_datetime(values.str_strip(), _config.date_format));
                    }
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
    if (!is_excel_path(_config.file_path)) _result.unguarded_count += drop_formula_guards(chunk);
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
        if (!sqlite_types().contains(type)) {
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
    _db.require_open();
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
    // English message. The message counts the file's columns (or those chosen); the key the
    // import adds takes one of SQLite's places.
    const int max_columns = statement_limit(_db.raw_connection(), StatementLimit::Columns);
    if (_columns.size() > max_columns) {
        const QString count = columns.size() == _sanitized.size()
                                  ? QStringLiteral("Die Datei hat %1 Spalten").arg(columns.size())
                                  : QStringLiteral("Gewählt sind %1 der %2 Spalten der Datei").arg(columns.size()).arg(_sanitized.size());
        if (!_add_id)
            return count + QStringLiteral("; eine SQLite-Tabelle kann höchstens %1 Spalten haben. Wählen Sie in Schritt 3 "
                                          "weniger Spalten aus.")
                               .arg(max_columns);
        return count + QStringLiteral("; eine SQLite-Tabelle kann höchstens %1 Spalten haben, und eine davon ist die "
                                      "Schlüsselspalte „id“, die der Import hinzufügt: Aus der Datei passen höchstens %2 "
                                      "Spalten hinein. Wählen Sie in Schritt 3 weniger Spalten aus oder in Schritt 4 eine "
                                      "vorhandene Spalte als Primärschlüssel.")
                           .arg(max_columns)
                           .arg(max_columns - 1);
    }
    // A new table needs a free name (tables, views and saved queries, ASCII case ignored).
    if (_db.table_exists(_table))
        return QStringLiteral("Tabelle \"%1\" existiert bereits. Wählen Sie 'Anfügen' oder einen anderen Namen.").arg(_table);
    const auto [free, message] = _db.name_available(_table);
    if (!free) return message;
    return QString();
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
        const bool decimal_comma = _config.decimal_sep == QLatin1String(",");
        if (t.type == QLatin1String("INTEGER")) {
            // As the checks read it: with a decimal comma, "1.234" is a thousand and more.
            Series numbers = decimal_comma ? to_numeric_decimal_comma(values) : to_numeric(values);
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
            Series numbers = wide_wholes_as_reals(decimal_comma ? to_numeric_decimal_comma(values) : to_numeric(values));
            note_nulled(t, values, numbers, first_row);
            chunk.set_column(t.name, std::move(numbers));
        } else if (t.type == QLatin1String("DATE")) {
            const Series dates = to_datetime(values.str_strip(), _config.date_format);
            if (!t.settled && !t.with_time && _keeps_time_of_day(values, dates)) {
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
            value = cut_text(value, NULLED_VALUE_CHARS);
            value = py_repr(value);
        }
        t.nulled.push_back({t.name, t.type, first_row + before.position(i), value});
    }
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
        _insert.finalize();
        _batch.finalize();
        _error_insert.finalize();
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
    _result.message = QStringLiteral("%1 %2 erfolgreich importiert.")
                          .arg(QString::number(_result.rows_imported), record_noun(_result.rows_imported));
    if (_rejected_count > 0)
        _result.message += QStringLiteral(" %1 Zeile(n) konnten nicht importiert werden. Details in der Fehlertabelle '%2'.")
                               .arg(QString::number(_rejected_count), _result.error_table);
    return _result;
}

}  // namespace importer_detail
