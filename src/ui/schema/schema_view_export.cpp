// SchemaView: the diagram as a PNG or SVG picture.
#include <QBuffer>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QLabel>
#include <QPainter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSvgGenerator>
#include <cmath>

#include "database/background_job.h"
#include "database/progress.h"
#include "common/path_history.h"
#include "ui/common/busy_cursor.h"
#include "ui/common/dialog_seam.h"
#include "ui/schema/schema_view.h"

namespace {

const QColor PICTURE_BG{0xFA, 0xFA, 0xFA};

int picture_extent(qreal scene_units, qreal scale) { return std::max(1, static_cast<int>(std::ceil(scale * scene_units))); }

// Writes the bytes in one piece: a failure leaves no file, and an old file stays intact.
bool write_file(const QString& path, const QByteArray& data)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (file.write(data) != data.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

// The generator states the document's size in millimetres, which readers turn into pixels
// at different resolutions; the picture's size is meant in pixels, one per scene unit.
void set_pixel_size(QByteArray& svg, int width, int height)
{
    // The root element's start tag is ASCII (sizes, view box, name spaces).
    const qsizetype open = svg.indexOf("<svg ");
    const qsizetype close = open < 0 ? -1 : svg.indexOf('>', open);
    if (close < 0) return;
    static const QRegularExpression size_attrs(QStringLiteral("width=\"[0-9.]+mm\" height=\"[0-9.]+mm\""));
    QString tag = QString::fromLatin1(svg.mid(open, close - open));
    tag.replace(size_attrs, QStringLiteral("width=\"%1\" height=\"%2\"").arg(width).arg(height));
    svg.replace(open, close - open, tag.toLatin1());
}

// Rows of the picture drawn at a time while the window repaints in between.
constexpr int BAND_ROWS = 1024;

}  // namespace

QRectF SchemaView::export_source_rect()
{
    // The picture shows every line on its way.
    if (is_routing()) _route_lines(true);
    return scene()->itemsBoundingRect().adjusted(-24, -24, 24, 24);
}

QImage SchemaView::render_image(const ProgressCallback& progress)
{
    const QRectF source = export_source_rect();
    QImage image(picture_extent(source.width(), 2), picture_extent(source.height(), 2), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return image;
    image.fill(PICTURE_BG);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // With someone waiting, in bands of rows with a pulse after each: every band maps its
    // part of the scene with the scale of the whole picture.
    const int band = progress ? BAND_ROWS : image.height();
    const qreal scale_y = image.height() / source.height();
    ProgressPulse pulse(progress);
    for (int top = 0; top < image.height(); top += band) {
        const int rows = std::min(band, image.height() - top);
        const QRectF part(source.left(), source.top() + top / scale_y, source.width(), rows / scale_y);
        scene()->render(&painter, QRectF(0, top, image.width(), rows), part, Qt::IgnoreAspectRatio);
        pulse.pulse_if_due();
    }
    return image;
}

bool SchemaView::write_png(const QString& path, const ProgressCallback& progress)
{
    const QImage image = render_image(progress);
    if (image.isNull()) return false;
    QByteArray data;
    // Encoding a large picture takes seconds: meanwhile the window repaints.
    const bool encoded = run_async(
        [&image, &data] {
            QBuffer buffer(&data);
            buffer.open(QIODevice::WriteOnly);
            return image.save(&buffer, "PNG");
        },
        progress);
    if (!encoded) return false;
    return write_file(path, data);
}

bool SchemaView::write_svg(const QString& path)
{
    const QRectF source = export_source_rect();
    const int width = picture_extent(source.width(), 1);
    const int height = picture_extent(source.height(), 1);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setSize(QSize(width, height));
    generator.setViewBox(QRect(0, 0, width, height));
    generator.setTitle(QStringLiteral("Kalvento Schema"));
    // Fonts are sized in points: at the generator's 72 dpi they would come out a quarter
    // smaller than on screen and in the PNG, whose image has the usual 96.
    generator.setResolution(QImage(1, 1, QImage::Format_ARGB32).logicalDpiY());
    QPainter painter;
    if (!painter.begin(&generator)) return false;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(QRectF(0, 0, width, height), PICTURE_BG);
    scene()->render(&painter, QRectF(0, 0, width, height), source, Qt::IgnoreAspectRatio);
    if (!painter.end()) return false;
    set_pixel_size(data, width, height);
    return write_file(path, data);
}

void SchemaView::export_png()
{
    const QString start = _path_history ? _path_history->initial_path(EXPORT_FOLDER, QStringLiteral("schema.png"))
                                        : QStringLiteral("schema.png");
    const QString path =
        dialog_seam::save_file(this, QStringLiteral("Als PNG speichern"), start, QStringLiteral("PNG-Bild (*.png)"),
                               QStringLiteral("png"));
    if (path.isEmpty()) return;
    if (_path_history) _path_history->remember(EXPORT_FOLDER, path);
    bool written = false;
    {
        BusyCursor busy;
        written = write_png(path, busy.pulse());
    }
    if (written)
        _set_status(QStringLiteral("  PNG gespeichert: ") + QFileInfo(path).fileName());
    else
        dialog_seam::warning(this, QStringLiteral("Fehler"),
                             QStringLiteral("PNG konnte nicht gespeichert werden:\n") + path);
}

void SchemaView::export_svg()
{
    const QString start = _path_history ? _path_history->initial_path(EXPORT_FOLDER, QStringLiteral("schema.svg"))
                                        : QStringLiteral("schema.svg");
    const QString path = dialog_seam::save_file(this, QStringLiteral("Als SVG speichern"), start,
                                                QStringLiteral("SVG-Vektorgrafik (*.svg)"), QStringLiteral("svg"));
    if (path.isEmpty()) return;
    if (_path_history) _path_history->remember(EXPORT_FOLDER, path);
    bool written = false;
    {
        BusyCursor busy;
        written = write_svg(path);
    }
    if (written)
        _set_status(QStringLiteral("  SVG gespeichert: ") + QFileInfo(path).fileName());
    else
        dialog_seam::warning(this, QStringLiteral("Fehler"),
                             QStringLiteral("SVG konnte nicht gespeichert werden:\n") + path);
}
