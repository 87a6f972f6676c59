#pragma once
// Small helpers shared by the widget tests.
#include <QAbstractButton>
#include <QAction>
#include <QList>
#include <QMenu>
#include <QCoreApplication>
#include <QEvent>
#include <QLayout>
#include <QMessageBox>
#include <QSpacerItem>
#include <QString>
#include <algorithm>

namespace ui_test {

// Runs the deferred deletes of closed tabs and views now.
inline void process_deletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

inline QAbstractButton* button_labelled(const QMessageBox* box, const QString& label)
{
    for (QAbstractButton* b : box->buttons())
        if (b->text() == label) return b;
    return nullptr;
}

// The widest spacer in a box's layout: the box is at least that wide.
inline int spacer_width(const QMessageBox* box)
{
    int widest = 0;
    for (int i = 0; i < box->layout()->count(); ++i)
        if (QSpacerItem* spacer = box->layout()->itemAt(i)->spacerItem())
            widest = std::max(widest, spacer->sizeHint().width());
    return widest;
}

// The action labelled `text`, also inside submenus; none when there is no such action.
inline QAction* find_action(const QList<QAction*>& actions, const QString& text)
{
    for (QAction* a : actions) {
        if (a->text() == text) return a;
        if (a->menu())
            if (QAction* inner = find_action(a->menu()->actions(), text)) return inner;
    }
    return nullptr;
}

}  // namespace ui_test
