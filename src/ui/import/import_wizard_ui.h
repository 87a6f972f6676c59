#pragma once
// Texts and choices that the import wizard's widgets and its page logic share.
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace import_wizard_ui {

inline const QString CUSTOM_DATE_MARKER = QStringLiteral("custom");
// Date presets of step 3: shown text, strftime pattern ("custom" for the own format).
extern const std::vector<std::pair<QString, QString>> DATE_PRESETS;
extern const QStringList ENCODINGS;
extern const QString HINT_STYLE;
extern const QString WARNING_STYLE;

inline const QString HEADER_TEXT_CSV = QStringLiteral("Erste Zeile enthält Feldnamen (Spaltenüberschriften)");
inline const QString HEADER_TEXT_EXCEL =
    QStringLiteral("Erste Zeile des Arbeitsblatts enthält Feldnamen (Spaltenüberschriften)");

}  // namespace import_wizard_ui
