/*
 * Reads CSV or workbook files into a Frame, prepares a preview with cleaned column names, guesses
 * a SQLite type for each column and runs the import through ImportRun. read_preview sanitizes the
 * names and, for files other than workbooks, drops the apostrophe that guards formula-like texts,
 * as the import does. detect_types picks DATE from the first three values that are not missing,
 * and otherwise judges the column by its values as whole numbers, real numbers or text.
 * import_data retries once, with the used range measured first, when a workbook run throws
 * SheetRangeChanged.
 */
#include "import/importer.h"

#include <exception>
#include <new>

#include "database/sql_utils.h"
#include "export/export_writers.h"
#include "import/import_run.h"

using importer_detail::ImportRun;

namespace {

Frame read_file(const QString& path, const QString& sep, const QString& encoding, bool header,
                std::optional<qsizetype> nrows, const std::optional<QString>& sheet, const ReadProgress& progress)
{
    // The extension alone picks the reader: the CSV reader ignores sheet, the workbook reader
    // ignores sep and encoding.
    if (is_excel_path(path)) return read_excel(path, nrows, header, sheet, progress);
    return read_csv(path, sep, encoding, nrows, header, progress);
}

// A code with leading zeros ("01067", "007", "-01"): more than one digit, the first a zero.
// As a number it would lose them, so the type guess keeps its column text.
bool is_zero_padded_code(std::string_view text)
{
    std::string_view t = trim_utf8(text);
    // One leading sign is dropped first, so "-01" qualifies; "0" alone does not, since more than
    // one character must remain.
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) t.remove_prefix(1);
    return t.size() > 1 && t[0] == '0' && is_whole_text(t);
}

}  // namespace

// The reader's message of any failure while reading.
QString importer_detail::read_failure(const std::exception& e)
{
    // A ReadError keeps its own message, running out of memory gets a German text, and anything
    // else goes through error_text.
    if (const auto* r = dynamic_cast<const ReadError*>(&e)) return r->message();
    if (dynamic_cast<const std::bad_alloc*>(&e))
        return QStringLiteral("Nicht genug Arbeitsspeicher, um die Datei zu lesen.");
    return error_text(e);
}

qint64 importer_detail::drop_formula_guards(Frame& frame)
{
    const auto guarded = [](std::string_view text) {
        // A guard is an apostrophe followed by an ASCII byte listed in FORMULA_PREFIXES; the byte
        // test keeps the lead bytes of multi-byte UTF-8 characters out of QLatin1Char.
        return text.size() >= 2 && text[0] == '\'' && static_cast<unsigned char>(text[1]) < 0x80
               && export_detail::FORMULA_PREFIXES.contains(QLatin1Char(text[1]));
    };
    qint64 changed = 0;
    for (qsizetype c = 0; c < frame.column_count(); ++c) {
        const Series& values = frame.column_at(c);
        qsizetype first = 0;
        while (first < values.size() && !(values.kind(first) == CellKind::Text && guarded(values.bytes(first)))) ++first;
        if (first == values.size()) continue;
        Series out;
        out.reserve(values.size(), values.byte_size());
        for (qsizetype i = 0; i < values.size(); ++i) {
            if (i >= first && values.kind(i) == CellKind::Text && guarded(values.bytes(i))) {
                out.append_text(values.bytes(i).substr(1));
                ++changed;
            } else {
                // Other cells are copied unchanged; the returned count covers the changed cells of
                // all columns.
                out.append_from(values, i);
            }
        }
        frame.set_column(frame.columns()[c], std::move(out));
    }
    return changed;
}

bool is_excel_path(const QString& path)
{
    const QString lower = path.trimmed().toLower();
    // The extension test ignores letter case and surrounding white space.
    return lower.endsWith(QLatin1String(".xlsx")) || lower.endsWith(QLatin1String(".xls"));
}

Frame DataImporter::read_preview(const QString& path, const QString& sep, const QString& encoding, bool header,
                                 qsizetype nrows, const std::optional<QString>& sheet)
{
    try {
        Frame frame = read_file(path, sep, encoding, header, nrows, sheet, {});
        // Names are sanitized as the import does, so the preview shows the names the table will
        // get.
        frame.set_columns(_sanitize_columns(frame.columns()));
        // As the import will read the values.
        if (!is_excel_path(path)) importer_detail::drop_formula_guards(frame);
        return frame;
    } catch (const std::exception& e) {
        // Any failure is rethrown as a DatabaseError carrying the reader's message.
        throw DatabaseError(QStringLiteral("Datei konnte nicht gelesen werden: ") + importer_detail::read_failure(e));
    }
}

ColumnTypes DataImporter::detect_types(const Frame& frame)
{
    ColumnTypes types;
    for (qsizetype c = 0; c < frame.column_count(); ++c) {
        const Series& s = frame.column_at(c);
        int seen = 0;
        bool all_dates = true;
        // Only the first three values that are not missing decide DATE; a column with none of
        // those goes on to the number checks.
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
                // A zero-padded code anywhere makes the column TEXT at once.
                if (is_zero_padded_code(text)) {
                    whole = real = false;
                    break;
                }
                if (whole && !is_whole_text(text)) whole = false;
                // Once a value is not whole, every later value must read as a float to keep REAL:
                // "1", "2.5", "3" gives REAL, "1", "x" gives TEXT, and an all-blank column gives
                // TEXT.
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
        // The first run does not measure the used range; a SheetRangeChanged from it leads to
        // exactly one run that does, and a throw from that second run propagates.
        return ImportRun(_db, config, progress, _chunk_bytes, false).run();
    } catch (const SheetRangeChanged&) {
        // A workbook's chunks were cut to a dimension its cells did not keep: nothing of that
        // run was kept; read again with the used range measured first.
        return ImportRun(_db, config, progress, _chunk_bytes, true).run();
    }
}
