#pragma once
// Texts shared by the main window's source files.
#include <QString>

#include "app/main_window.h"
#include "common/version.h"

namespace main_window_detail {

inline QString window_title() { return QStringLiteral("%1 %2").arg(APP_NAME, APP_VERSION); }

// A text shown verbatim in a menu or tab title: "&" would mark a mnemonic.
inline QString escape_mnemonic(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }

inline const QString SQL_FILTER = QStringLiteral("SQL-Dateien (*.sql);;Alle Dateien (*)");

}  // namespace main_window_detail
