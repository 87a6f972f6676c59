#pragma once
#include <QDialog>
#include <QString>
#include <QStringList>
#include <vector>

#include "database/schema.h"

class DatabaseManager;
class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QToolButton;

// Modal dialog in which the user names a new table and defines its fields. It checks
// the input and hands back the name and the fields; it writes no SQL itself.
//
// Use: build it, run it through dialog_seam::exec, and after QDialog::Accepted read
// table_name() and columns(), e.g. for SchemaReader::build_ddl.
class NewTableDialog : public QDialog {
    Q_OBJECT

public:
    // The five types offered in the type lists.
    static const QStringList DATATYPES;

    // existing_names: the names of the user tables and user views the new name must not
    // take (compared ignoring letter case).
    explicit NewTableDialog(const QStringList& existing_names, QWidget* parent = nullptr);
    // Refuses the names of db's user tables and user views; on OK the name is also put to
    // db.name_available (saved queries, internal objects). db must be open (throws
    // DatabaseError otherwise) and outlive the dialog.
    explicit NewTableDialog(DatabaseManager& db, QWidget* parent = nullptr);

    // The name field's text without surrounding blanks.
    QString table_name() const;
    // One record per grid row, in grid order; the descriptions are not handed on.
    std::vector<ColumnInfo> columns() const;

private slots:
    // Appends an empty field row, makes it current and opens its name for typing.
    void _add_field();
    // Removes the selected rows (at least one row must stay before removing).
    void _remove_fields();
    void _on_accept();

private:
    void _build_ui();
    // The table's name with its label.
    QHBoxLayout* _build_name_row();
    // The grid of the fields (key, name, type, NOT NULL, description).
    void _build_field_grid();
    // Adding and removing fields.
    QHBoxLayout* _build_field_buttons();
    // Appends a row; returns its index.
    int _append_row(const QString& name, const QString& type, bool key);
    void _on_key_toggled(QToolButton* button, bool checked);
    // Writes the first failing rule's message into the error line (empty on success).
    QString _validate_name(const QString& name);
    // The first failing field rule's message, empty when all fields are fine.
    QString _validate_fields() const;

    int _row_of_key_button(const QToolButton* button) const;
    QToolButton* _key_button(int row) const;
    QComboBox* _type_combo(int row) const;
    QCheckBox* _not_null_box(int row) const;

    QStringList _existing_names;  // lower-cased
    DatabaseManager* _db = nullptr;

    QLineEdit* _name_edit = nullptr;
    QLabel* _error_label = nullptr;
    QTableWidget* _grid = nullptr;
    QPushButton* _add_button = nullptr;
    QPushButton* _remove_button = nullptr;
};
