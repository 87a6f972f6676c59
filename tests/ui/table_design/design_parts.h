#pragma once
// The design view's parts as the tests reach them: buttons by their object names, the key
// mark and the type list of a grid row, and the column record a row saves as.
#include <QComboBox>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <optional>

#include "ui/table_design/design_view.h"
#include "support/widget_helpers.h"

namespace design_parts {

inline void click(const DesignView& view, const char* name)
{
    ui_test::named<QPushButton>(view, QString::fromLatin1(name))->click();
}

// "Feld hinzufügen", "Feld entfernen" and the arrow up beside them.
inline void add_field(const DesignView& view) { click(view, "design_add_field"); }
inline void remove_field(const DesignView& view) { click(view, "design_remove_field"); }
inline void move_up(const DesignView& view) { click(view, "design_field_up"); }

// The buttons below the key list.
inline void add_fk(const DesignView& view) { click(view, "design_fk_add"); }
inline void edit_fk(const DesignView& view) { click(view, "design_fk_edit"); }
inline void delete_fk(const DesignView& view) { click(view, "design_fk_delete"); }

// "Verwerfen" in the tool bar.
inline void discard(const DesignView& view) { view.discard_action()->trigger(); }

// The key mark in the row's first cell.
inline QToolButton* key_button(const DesignView& view, int row)
{
    QWidget* cell = view.grid()->cellWidget(row, 0);
    return cell ? cell->findChild<QToolButton*>() : nullptr;
}

// The type list in the row's third cell.
inline QComboBox* type_combo(const DesignView& view, int row)
{
    return qobject_cast<QComboBox*>(view.grid()->cellWidget(row, 2));
}

// The row as the save reads it; `source_name` gets the name the row has in the database.
inline ColumnInfo row_column(DesignView& view, int row, std::optional<QString>* source_name = nullptr)
{
    return DesignView::TestHook(view).row_column(row, source_name);
}

}  // namespace design_parts
