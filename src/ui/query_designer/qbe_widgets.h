#pragma once
#include <QAbstractTableModel>
#include <QDialog>
#include <QGroupBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRectF>
#include <QSize>
#include <QVariantMap>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "database/schema.h"
#include "database/sql_value.h"
#include "query/qbe_sql.h"
#include "sql_editor/result_rows.h"
#include "ui/sql_editor/sql_tooltips.h"

class QMenu;
class QTabWidget;

namespace qbe_detail {

inline constexpr int RESIZE_HANDLE = 16;

// The fields of one source in a table box. Double click puts a field into the grid; a
// field dragged onto a field of another box asks for a manual join.
class FieldList : public QListWidget {
    Q_OBJECT

public:
    explicit FieldList(const QString& table_name, QWidget* parent = nullptr);
    const QString& table_name() const { return _table_name; }
    // The drag payload of a field: source, NUL, field (UTF-8).
    static QByteArray field_payload(const QString& source, const QString& field);
    // (source, field) of a field payload; none without a NUL.
    static std::optional<std::pair<QString, QString>> decode_field_payload(const QByteArray& payload);

    // For tests only: what a drop would do, without a drag.
    struct TestHook {
        explicit TestHook(const FieldList& list) : _list(list) {}
        std::optional<JoinEdge> join_for_drop(const QByteArray& payload, const QPoint& pos) const
        {
            return _list._join_for_drop(payload, pos);
        }

    private:
        const FieldList& _list;
    };

signals:
    void field_activated(const QString& table, const QString& field);
    void join_requested(const QString& src_table, const QString& src_field, const QString& dst_table,
                        const QString& dst_field);

protected:
    void startDrag(Qt::DropActions supported) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // The join a drop of `payload` on the item at `pos` asks for, or none.
    std::optional<JoinEdge> _join_for_drop(const QByteArray& payload, const QPoint& pos) const;
    // A drop of `mime` on the item at `pos`: asks for the join; false when it is refused.
    bool _drop(const QMimeData* mime, const QPoint& pos);
    bool _accepts(const QMimeData* mime) const;
    QString _table_name;
};

// One source on the canvas: a titled box listing its fields, resizable by its lower right
// corner.
class TableBox : public QGroupBox {
    Q_OBJECT
    Q_PROPERTY(QString table_name READ table_name)

public:
    explicit TableBox(const TableSchema& schema, QWidget* parent = nullptr);
    const QString& table_name() const { return _table_name; }
    const TableSchema& schema() const { return _schema; }
    FieldList* field_list() const { return _list; }
    // A point on the box's right edge at the height of the field (canvas coordinates).
    QPoint field_anchor(const QString& field) const;
    // The grip square in box coordinates.
    QRect grip_rect() const;

    // Resizing by the grip, in global mouse positions (also used by the grip's own widget).
    bool _begin_resize(const QPoint& global);
    void _continue_resize(const QPoint& global);
    void _end_resize();
    bool resizing() const { return _resizing; }

signals:
    void field_activated(const QString& table, const QString& field);
    void join_requested(const QString& table_a, const QString& col_a, const QString& table_b, const QString& col_b);
    void resized(const QString& name);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void _update_cursor(const QPoint& pos);

    TableSchema _schema;
    QString _table_name;
    FieldList* _list = nullptr;
    QWidget* _grip = nullptr;
    bool _resizing = false;
    QPoint _resize_start_pos;
    QSize _resize_start_size;
};

// The upper half of the design view: table boxes in rows of four, foreign-key lines (blue)
// and manual joins (orange) between them.
class TableCanvas : public QWidget {
    Q_OBJECT

public:
    explicit TableCanvas(QWidget* parent = nullptr);

    void add_table(const TableSchema& schema);
    void remove_table(const QString& name);
    QStringList table_names() const;
    TableBox* box(const QString& name) const;
    void set_edges(const std::vector<std::pair<QString, QString>>& pairs);
    const std::vector<std::pair<QString, QString>>& edges() const { return _edges; }
    // The foreign keys between the canvas's sources: where several link the two sources of a
    // line, the line's menu offers them to join over.
    void set_key_links(const JoinLinks& keys);
    const KeyChoices& key_choices() const { return _key_choices; }
    void set_key_choices(const KeyChoices& choices);
    void set_manual_joins(const JoinEdges& joins);
    JoinEdges get_manual_joins() const { return _manual_joins; }
    // (internal name, size) of every box, in canvas order.
    std::vector<std::pair<QString, QSize>> box_sizes() const;
    // Internal name → [width, height] (as read from a stored design): sizes of two integers
    // each, at least the minimum box size; other entries are ignored.
    void apply_box_sizes(const QVariantMap& sizes);
    void clear_joins();

    // For tests only: drops with mime data and the geometry of the lines.
    struct TestHook {
        explicit TestHook(TableCanvas& canvas) : _canvas(canvas) {}
        bool drop(const QMimeData* mime) { return _canvas._drop(mime); }
        std::optional<QString> join_menu_text() const { return _canvas._join_menu_text(); }
        // The context menu at `pos` as a right click opens it, without showing it.
        void fill_menu(QMenu& menu, const QPoint& pos) { _canvas._fill_menu(menu, pos); }
        // A point on the middle of the foreign-key line between two sources, or none.
        std::optional<QPoint> key_line_point(const QString& a, const QString& b) const
        {
            return _canvas._key_line_point(a, b);
        }
        std::vector<std::pair<QPoint, QPoint>> edge_lines() const { return _canvas._edge_lines(); }
        std::vector<std::pair<QPoint, QPoint>> join_lines() const { return _canvas._join_lines(); }

    private:
        TableCanvas& _canvas;
    };

signals:
    void field_activated(const QString& table, const QString& field);
    void table_dropped(const QString& name);
    void join_requested(const QString& table_a, const QString& col_a, const QString& table_b, const QString& col_b);
    // A box was resized by its grip.
    void box_resized(const QString& name);
    // Another key was chosen to join two sources over.
    void key_chosen();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // A drop of `mime`: emits table_dropped for a source payload; false when it is ignored.
    bool _drop(const QMimeData* mime);
    // The context-menu entry's text, or none without manual joins.
    std::optional<QString> _join_menu_text() const;

    // The entries of the context menu at `pos`: the keys of the foreign-key line there (when
    // several link its sources), and the removal of the manual joins.
    void _fill_menu(QMenu& menu, const QPoint& pos);
    // The sources of the foreign-key line under `pos`, or none.
    std::optional<std::pair<QString, QString>> _key_line_at(const QPoint& pos) const;
    std::optional<QPoint> _key_line_point(const QString& a, const QString& b) const;
    // Joins the line's two sources over `key` from now on.
    void _choose_key(const JoinLink& key);

    // The curves of the lines as drawn: start and end of each foreign-key line and manual join.
    std::vector<std::pair<QPoint, QPoint>> _edge_lines() const;
    std::optional<std::pair<QPoint, QPoint>> _edge_line(const QString& from, const QString& to) const;
    std::vector<QRectF> _box_rects() const;
    std::vector<std::pair<QPoint, QPoint>> _join_lines() const;

    void _layout_boxes();
    void _on_join(const QString& table_a, const QString& col_a, const QString& table_b, const QString& col_b);
    void _on_context_menu(const QPoint& pos);

    std::vector<std::pair<QString, TableBox*>> _boxes;
    std::vector<std::pair<QString, QString>> _edges;
    JoinEdges _manual_joins;
    JoinLinks _key_links;
    KeyChoices _key_choices;
};

// Picks sources that are not yet on the canvas: tables, views and saved queries in tabs. A
// double click or "Hinzufügen" hands the current source over and takes it off its list; the
// dialog stays open until "Schließen".
class QbeAddTableDialog : public QDialog {
    Q_OBJECT

public:
    QbeAddTableDialog(const QStringList& tables, const QStringList& views, const QStringList& queries,
                      QWidget* parent = nullptr);
    // Internal name of the current source, or none.
    std::optional<QString> selected_table() const;
    QTabWidget* tabs() const { return _tabs; }
    QListWidget* list(int tab) const;

signals:
    // Internal name of a source to add.
    void source_chosen(const QString& name);

private:
    void _choose_current();

    QTabWidget* _tabs = nullptr;
    std::vector<QListWidget*> _lists;
};

// Read-only SQL text of the designer with the hover help of the SQL words.
class SqlEditorWithTooltips : public SqlKeywordTooltipMixin {
    Q_OBJECT

public:
    explicit SqlEditorWithTooltips(QWidget* parent = nullptr) : SqlKeywordTooltipMixin(parent) {}
};

// The result grid's rows: held once in a compact row store (shared with whoever reads
// further pages into it), formatted when shown, so that large results cost no value and no
// widget item per cell.
class QbeResultModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit QbeResultModel(QObject* parent = nullptr);

    // `formats` by result column name; NULL shows "NULL" in grey unless `null_as_empty`.
    void set_rows(const QStringList& columns, std::shared_ptr<ResultRowStore> rows, const FormatMap& formats = {},
                  bool null_as_empty = false);
    void set_rows(const QStringList& columns, const std::vector<std::vector<SqlValue>>& rows,
                  const FormatMap& formats = {}, bool null_as_empty = false);
    // Shows the rows appended to the store since it was set or last shown.
    void show_appended_rows();
    // One column "Fehlermeldung": the error's text (red) and the short explanation (slate).
    void set_error(const QString& error_text, const QString& short_text, const QString& detail);
    // One column "Status" with one row.
    void set_status(const QString& text);
    void clear();
    QString text(int row, int column) const;
    const ResultRowStore& rows() const { return *_rows; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    struct Cell {
        QString text;
        QColor colour;
        QString tooltip;
    };
    void _set_columns(const QStringList& columns, const FormatMap& formats);
    QStringList _columns;
    std::shared_ptr<ResultRowStore> _rows;
    int _shown = 0;  // rows of the store the view knows
    std::vector<std::optional<DisplayFormat>> _formats;
    bool _null_as_empty = false;
    std::vector<Cell> _message;  // error or status rows
};

}  // namespace qbe_detail
