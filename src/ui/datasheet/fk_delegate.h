#pragma once
#include <QPersistentModelIndex>
#include <QString>
#include <QStyledItemDelegate>
#include <optional>
#include <utility>
#include <vector>

#include "database/fk_options.h"
#include "database/sql_value.h"

class DatabaseManager;

// Text shown for the entry that stores NULL.
inline const QString FK_NO_VALUE_TEXT = QStringLiteral("(kein Wert)");

// The delegate of every datasheet cell: a cell marked as a missing required field keeps
// its red mark when its row is selected.
class CellDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

    // While an editor's value is handed to the model: the cell and what the editor holds
    // (its user property: a line's text, a list's chosen entry), so that a refused write
    // can give it back to a new editor.
    struct Commit {
        QPersistentModelIndex index;
        QVariant typed;
    };
    const std::optional<Commit>& committing() const { return _committing; }

protected:
    // Marks the commit of `editor` for the lifetime of the object.
    class CommitScope {
    public:
        CommitScope(const CellDelegate& delegate, QWidget* editor, const QModelIndex& index);
        ~CommitScope() { _delegate._committing.reset(); }
        CommitScope(const CommitScope&) = delete;
        CommitScope& operator=(const CommitScope&) = delete;

    private:
        const CellDelegate& _delegate;
    };

private:
    mutable std::optional<Commit> _committing;
};

// Delegate of a foreign-key column: shows the key with a label of the referenced row
// and edits it with a drop-down list of the referenced rows. The options are read once,
// at construction.
class FkComboDelegate : public CellDelegate {
    Q_OBJECT

public:
    FkComboDelegate(DatabaseManager& db, const QString& ref_table, const QString& ref_col,
                    const QString& fk_label_cols = QString(), QObject* parent = nullptr);

    QString displayText(const QVariant& value, const QLocale& locale) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

    const QString& ref_table() const { return _ref_table; }
    const QString& ref_col() const { return _ref_col; }
    const QString& fk_label_cols() const { return _fk_label_cols; }
    const std::vector<FkOption>& options() const { return _options; }
    const FkDisplayMap& display_map() const { return _display_map; }

private:
    void _load_options();

    DatabaseManager& _db;
    QString _ref_table;
    QString _ref_col;
    QString _fk_label_cols;
    // (key value, display text) in the order of the referenced rows.
    std::vector<FkOption> _options;
    // Key → display text; keys compare by value (3 and 3.0 alike, a text never a number).
    FkDisplayMap _display_map;
};
