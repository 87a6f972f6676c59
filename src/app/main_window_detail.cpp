/*
 * Computes the first-start window size from the available screen area and turns backup file names
 * into readable labels; both are pure functions that need no widget.
 */
#include "app/main_window_detail.h"

#include <QRegularExpression>
#include <algorithm>

namespace main_window_detail {

QSize initial_size(const QRect& available)
{
    // Integer arithmetic: an available area of 1920×1080 gives min(1280, 1824) by min(820, 1026),
    // so 1280×820.
    return {std::min(1280, available.width() * 95 / 100), std::min(820, available.height() * 95 / 100)};
}

QString backup_label(const QString& file_name)
{
    // Eight digits, "_" and six digits: the date and time of "%Y%m%d_%H%M%S_%f".
    static const QRegularExpression run(QStringLiteral("([0-9]{4})([0-9]{2})([0-9]{2})_([0-9]{2})([0-9]{2})([0-9]{2})"));
    const QRegularExpressionMatch m = run.match(file_name);
    if (!m.hasMatch()) return file_name;
    return QStringLiteral("%1-%2-%3  %4:%5:%6  (%7)")
        .arg(m.captured(1), m.captured(2), m.captured(3), m.captured(4), m.captured(5), m.captured(6), file_name);
}

}  // namespace main_window_detail
