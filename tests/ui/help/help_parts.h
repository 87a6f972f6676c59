#pragma once
// What the help tests do the way a reader does: a click on a topic of the tree, Return
// in the search field.
#include <QLineEdit>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTreeWidget>

#include "ui/help/help_system.h"

namespace help_test {

// Clicks the tree's entry of a topic of a category; the test stops when there is none.
inline void show_topic(HelpDialog& dialog, const QString& category, const QString& topic)
{
    const QStringList wanted{category, topic};
    QTreeWidget* tree = dialog.tree();
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* top = tree->topLevelItem(i);
        for (int j = 0; j < top->childCount(); ++j) {
            if (top->child(j)->data(0, Qt::UserRole).toStringList() != wanted) continue;
            emit tree->itemClicked(top->child(j), 0);
            return;
        }
    }
    qFatal("no tree entry %s/%s", qPrintable(category), qPrintable(topic));
}

// Return in the search field: the full search for its text.
inline void run_full_search(HelpDialog& dialog) { QTest::keyClick(dialog.search_field(), Qt::Key_Return); }

}  // namespace help_test
