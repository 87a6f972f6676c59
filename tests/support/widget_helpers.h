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
#include <QTest>
#include <QTimer>
#include <algorithm>

#include "ui/common/dialog_seam.h"

namespace ui_test {

// The child of that type and object name; the test stops at once when there is none.
template <typename T>
T* named(const QObject& parent, const QString& name)
{
    T* child = parent.findChild<T*>(name);
    if (!child) qFatal("no %s named %s", T::staticMetaObject.className(), qPrintable(name));
    return child;
}

// Runs the deferred deletes of closed tabs and views now.
inline void process_deletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// Waits until the calls queued and the zero-delay timers started before it have run: a
// zero-delay call of its own, in `context`, runs after them. False when it never ran.
inline bool run_queued_calls(QObject* context)
{
    bool done = false;
    QTimer::singleShot(0, context, [&done] { done = true; });
    return QTest::qWaitFor([&done] { return done; });
}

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

// Scripted replies of dialog_seam::ask_yes_no: the index of "Ja" and of "Nein".
inline constexpr int JA = 0;
inline constexpr int NEIN = 1;

// The scripted reply that picks the button labelled `label` of a choice box (dialog_seam::
// choose); a label the box does not have closes it, as Escape does.
inline dialog_seam::Handler choose_button(const QString& label)
{
    return [label](const dialog_seam::Request& r) {
        const qsizetype index = r.buttons.indexOf(label);
        return index >= 0 ? QVariant(int(index)) : QVariant();
    };
}

}  // namespace ui_test
