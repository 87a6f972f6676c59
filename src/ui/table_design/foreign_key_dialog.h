#pragma once
#include <QDialog>
#include <QIcon>
#include <QString>
#include <QStringList>
#include <optional>

#include "database/schema.h"

class DatabaseManager;
class QComboBox;
class QLabel;
class QListWidget;

// Parts of the table design view shared by its files and its tests.
namespace design_detail {

// The referential actions offered for ON DELETE and ON UPDATE, in this order.
extern const QStringList FK_ACTIONS;

// The modal dialog in which one foreign key of a table is added or edited: local column,
// referenced table and column, the two actions, and the referenced table's columns that
// the datasheet shows beside a key value. It reads the database and changes nothing.
//
// Referenced columns offered are those a key may point at (the whole one-column primary
// key, or a column with a one-column UNIQUE constraint or unique index), plus the edited
// key's current target; the table itself is offered too (a self-reference).
class FkEditDialog : public QDialog {
    Q_OBJECT

public:
    // fk: the edited key, none for a new one. label_cols: the display columns of its local
    // column, comma-separated. current_table: the table whose key this is.
    FkEditDialog(DatabaseManager& db, const QStringList& local_columns,
                 const std::optional<ForeignKeyInfo>& fk = std::nullopt, const QString& label_cols = QString(),
                 const QString& current_table = QString(), QWidget* parent = nullptr);

    // Read after the dialog was accepted.
    ForeignKeyInfo get_fk() const;
    // The selected display columns joined by ", " in the order they were selected.
    QString get_fk_label_cols() const;

    QComboBox* local_list() const { return _cmb_local; }
    QComboBox* table_list() const { return _cmb_table; }
    QComboBox* column_list() const { return _cmb_column; }
    QComboBox* on_delete_list() const { return _cmb_on_delete; }
    QComboBox* on_update_list() const { return _cmb_on_update; }
    QListWidget* label_list() const { return _lst_labels; }
    // Says when the chosen table has no column a key may point at; hidden otherwise.
    QLabel* target_note() const { return _lbl_no_target; }

private slots:
    void _on_table_changed();
    void _on_accept();

private:
    void _build_ui();
    void _fill_from(const ForeignKeyInfo& fk);
    void _preselect_labels(const QString& label_cols);
    void _on_label_selection_changed();

    DatabaseManager& _db;
    QStringList _local_columns;
    QString _current_table;
    std::optional<ForeignKeyInfo> _fk;
    QString _missing_table;  // the edited key's table when the database has none of that name

    QComboBox* _cmb_local = nullptr;
    QComboBox* _cmb_table = nullptr;
    QComboBox* _cmb_column = nullptr;
    QComboBox* _cmb_on_delete = nullptr;
    QComboBox* _cmb_on_update = nullptr;
    QListWidget* _lst_labels = nullptr;
    QLabel* _lbl_no_target = nullptr;
    QStringList _label_order;  // selected display columns in the order of selection
};

// The key icon of primary-key rows: a 24 x 24 painted key.
QIcon _make_key_icon();

}  // namespace design_detail
