#pragma once
#include <QFont>
#include <QString>
#include <optional>

// Family used when a font has none: "Segoe UI" on Windows, empty elsewhere.
#ifdef Q_OS_WIN
inline const QString DEFAULT_FONT_FAMILY = QStringLiteral("Segoe UI");
#else
inline const QString DEFAULT_FONT_FAMILY;
#endif
inline constexpr int DEFAULT_FONT_POINT_SIZE = 10;

// A copy of `font` (or a new font of the fallback family and size) whose empty family
// becomes `fallback_family` and whose missing point size (e.g. a pixel-sized font)
// becomes `fallback_point_size`. The font passed in is never changed.
QFont normalized_font(const std::optional<QFont>& font = std::nullopt,
                      const QString& fallback_family = DEFAULT_FONT_FAMILY,
                      int fallback_point_size = DEFAULT_FONT_POINT_SIZE);
