#pragma once
// Computations of the main window that need no window.
#include <QRect>
#include <QSize>
#include <QString>

namespace main_window_detail {

// Window size of a first start: 95 % of the available area, at most 1280 × 820.
QSize initial_size(const QRect& available);

// "YYYY-MM-DD  HH:MM:SS  (file name)" of a backup from the first run of eight digits, "_"
// and six digits in the file name; the file name alone without such a run.
QString backup_label(const QString& file_name);

}  // namespace main_window_detail
