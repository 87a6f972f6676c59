#pragma once
#include <QHash>
#include <QImage>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QTransform>
#include <QWidget>
#include <utility>
#include <vector>

#include "database/schema.h"
#include "database/progress.h"
#include "ui/common/tab_view.h"

class DatabaseManager;
class PathHistory;
class QAction;
class QGraphicsScene;
class QLabel;
class QTimer;
class QToolBar;

namespace schema_graphics {
class RelationLine;
class SchemaGraphicsView;
class TableBox;
}  // namespace schema_graphics

// The schema diagram tab: every table and view as a box in a grid, foreign keys as curves
// with 1 and n, zoom, fit, a relation mode that adds a foreign key by dragging a field onto
// a key field, and export as PNG or SVG. Box positions live in memory only.
//
// A drawing shows the boxes at once; the lines are routed around the boxes after it, a few
// at a time between the window's events (a big diagram takes a while), and each appears
// once it has its way (is_routing, lines_routed).
class SchemaView : public QWidget, public TabView {
    Q_OBJECT

public:
    explicit SchemaView(DatabaseManager& db, QWidget* parent = nullptr, PathHistory* path_history = nullptr);
    ~SchemaView() override;

    // TabView: reads every schema again and redraws (box positions kept by name).
    void refresh() override;

    // Fits the whole diagram into the window.
    void fit_all();
    // The commands behind the export buttons (file dialog, then write).
    void export_png();
    void export_svg();
    // The pictures themselves, with every line routed first; false when the file cannot be
    // written (nothing is left then). With `progress` the PNG is drawn in bands and encoded
    // on a thread, calling it now and then.
    bool write_png(const QString& path, const ProgressCallback& progress = {});
    bool write_svg(const QString& path);
    // The scene area a picture shows: all items, 24 units more on every side.
    QRectF export_source_rect();
    QImage render_image(const ProgressCallback& progress = {});

    // The lines of the last drawing are still being routed.
    bool is_routing() const;

    QGraphicsScene* scene() const { return _scene; }
    schema_graphics::SchemaGraphicsView* graphics_view() const { return _view; }
    // Boxes in drawing order, by table name.
    const std::vector<std::pair<QString, schema_graphics::TableBox*>>& boxes() const { return _boxes; }
    schema_graphics::TableBox* box(const QString& name) const { return _box_by_name.value(name, nullptr); }
    const std::vector<schema_graphics::RelationLine*>& lines() const { return _lines; }
    QString status_text() const;
    QAction* show_queries_action() const { return _act_show_queries; }
    QAction* relation_action() const { return _act_relation; }

signals:
    void schema_changed(const QString& table);
    // Every line of the drawing has its way and is shown.
    void lines_routed();

protected:
    void showEvent(QShowEvent* event) override;

private slots:
    // Adds a foreign key for a field dragged onto another (the view's relation_requested).
    void _on_relation_requested(const QString& table_a, const QString& column_a, const QString& table_b,
                                const QString& column_b);

private:
    void _build_toolbar();
    // unique_columns: by table, the columns a unique index covers alone.
    void _draw(const SchemaMap& schemas, const QHash<QString, QPointF>& remembered,
               const QHash<QString, QSet<QString>>& unique_columns);
    void _set_relation_mode(bool on);
    void _set_status(const QString& text);
    // Routes the next lines for a while (all that are left with `all`) and shows them.
    void _route_lines(bool all = false);

    DatabaseManager& _db;
    PathHistory* _path_history;
    std::vector<std::pair<QString, schema_graphics::TableBox*>> _boxes;
    QHash<QString, schema_graphics::TableBox*> _box_by_name;
    QHash<QString, schema_graphics::TableBox*> _box_by_folded_name;  // by ASCII lower case
    std::vector<schema_graphics::RelationLine*> _lines;
    SchemaMap _schemas;

    QGraphicsScene* _scene = nullptr;
    schema_graphics::SchemaGraphicsView* _view = nullptr;
    QToolBar* _toolbar = nullptr;
    QLabel* _lbl_status = nullptr;
    QAction* _act_refresh = nullptr;
    QAction* _act_fit = nullptr;
    QAction* _act_show_queries = nullptr;
    QAction* _act_relation = nullptr;
    QAction* _act_png = nullptr;
    QAction* _act_svg = nullptr;
    bool _fitted_when_shown = false;
    QTimer* _route_timer = nullptr;
    size_t _routed = 0;  // lines of _lines routed and shown
    // The view as the last fit left it: refitted with the lines when nobody zoomed or panned.
    QTransform _fit_transform;
    QPoint _fit_scroll;
};
