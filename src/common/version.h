#pragma once
#include <QString>

// The one version text of the program.
inline const QString APP_VERSION = QStringLiteral("0.9b");
