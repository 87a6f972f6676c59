#pragma once
// A stored import specification: the wizard's settings under a name in the database, as
// a JSON object with fixed keys in a fixed order.
#include <QString>
#include <QStringList>
#include <optional>

#include "import/import_validation.h"

struct ImportSpecSettings {
    QString file_path;
    QString separator = QStringLiteral(";");
    QString encoding = QStringLiteral("utf-8");
    bool header_row = true;
    QString decimal_sep = QStringLiteral(".");
    QString date_format = QStringLiteral("%Y-%m-%d");
    ColumnTypes column_types;
    std::optional<QStringList> selected_columns;
    bool check_ignored_columns = true;
    bool pk_autoincrement = true;
    QString pk_column;
    QString target_table;
    QString if_exists = QStringLiteral("fail");
    std::optional<QString> sheet;

    // Whether "target_table" was a text (a reader of a stored specification skips one
    // whose target is not).
    bool target_is_text = true;
};

// The JSON text: every key in its order, two blanks of indentation, non-ASCII characters
// as themselves, "sheet" null when there is none.
QString import_spec_to_json(const ImportSpecSettings& spec);

// Reads a stored text; a missing key or a value of the wrong JSON type gives the key's
// default. Throws ValueError with a German reason when the text is no JSON object.
// The column types come in the order of "selected_columns", then the others by name.
ImportSpecSettings import_spec_from_json(const QString& json);
