#pragma once
#include <QString>
#include <optional>

// The writers behind the export commands live in the core; this module adds the question
// that the CSV callers ask first.
#include "export/export_writers.h"

class QWidget;

// Asks for the decimal mark of a CSV file: "," (German), "." (international) or none.
std::optional<QString> ask_csv_decimal(QWidget* parent);
