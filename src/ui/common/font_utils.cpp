/*
 * Returns a copy of the given or fallback font, filling in a missing family or point size.
 */
#include "ui/common/font_utils.h"

QFont normalized_font(const std::optional<QFont>& font, const QString& fallback_family, int fallback_point_size)
{
    QFont result = font ? *font : QFont(fallback_family, fallback_point_size);
    if (result.family().isEmpty()) result.setFamily(fallback_family);
    if (result.pointSize() <= 0 && result.pointSizeF() <= 0) result.setPointSize(fallback_point_size);
    return result;
}
