/*
 * Puts every message box, file, text, item, integer and dialog prompt behind one switch. In
 * scripted mode each call is logged as a Request and answered by the next queued handler, with no
 * window shown; otherwise the real Qt dialog runs. Queue and log share one process-wide State, so
 * replies must be pushed in the order the prompts happen, and a missing reply gives each prompt
 * kind a cancel-like default.
 */
#include "ui/dialog_seam.h"

#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QPushButton>
#include <deque>

namespace dialog_seam {
namespace {

// Shared by every function here; replies are used first in, first out, while requests keep growing
// until clear().
struct State {
    bool scripted = false;
    std::deque<Handler> replies;
    QList<Request> requests;
};

State& state()
{
    static State s;
    return s;
}

// Records the request and gives the scripted reply; a null QVariant when none is queued.
QVariant answer(const Request& r)
{
    State& s = state();
    s.requests.append(r);
    if (s.replies.empty()) {
        qWarning("dialog_seam: unanswered request '%s'", qPrintable(r.title));
        return QVariant();
    }
    // Taken off the queue before it is called, so a handler that prompts again gets the next
    // reply, not itself.
    Handler h = std::move(s.replies.front());
    s.replies.pop_front();
    return h(r);
}

// A request of the kind with its title and text (message text or input label).
Request request(Kind kind, const QString& title, const QString& text = QString())
{
    Request r;
    r.kind = kind;
    r.title = title;
    r.text = text;
    return r;
}

// The scripted reply of a text or item input as text; none for a cancel (null QVariant).
std::optional<QString> text_answer(const Request& r)
{
    const QVariant v = answer(r);
    if (!v.isValid()) return std::nullopt;
    return v.toString();
}

}  // namespace

void set_scripted(bool on) { state().scripted = on; }
bool scripted() { return state().scripted; }
void push_reply(const QVariant& reply)
{
    // The reply is captured by value, so the handler returns that same QVariant whatever the
    // request.
    state().replies.push_back([reply](const Request&) { return reply; });
}
void push_handler(Handler handler) { state().replies.push_back(std::move(handler)); }
const QList<Request>& requests() { return state().requests; }
int pending_replies() { return static_cast<int>(state().replies.size()); }
// The scripted flag stays as it is; only the queue and the log are emptied.
void clear()
{
    state().replies.clear();
    state().requests.clear();
}

QMessageBox::StandardButton message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                    const QString& text, QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton default_button, const QString& detail,
                                    bool rich_text)
{
    if (scripted()) {
        Request r = request(Kind::Message, title, text);
        r.icon = icon;
        r.detail = detail;
        const QVariant v = answer(r);
        if (v.isValid()) return static_cast<QMessageBox::StandardButton>(v.toInt());
        // Unanswered: the most cautious button offered wins, so Yes|No|Cancel gives Cancel, Yes|No
        // gives No, and Ok alone gives default_button or, when that is NoButton, Ok.
        if (buttons.testFlag(QMessageBox::Cancel)) return QMessageBox::Cancel;
        if (buttons.testFlag(QMessageBox::No)) return QMessageBox::No;
        return default_button != QMessageBox::NoButton ? default_button : QMessageBox::Ok;
    }
    QMessageBox box(icon, title, text, buttons, parent);
    if (rich_text) box.setTextFormat(Qt::RichText);
    if (default_button != QMessageBox::NoButton) box.setDefaultButton(default_button);
    if (!detail.isEmpty()) box.setDetailedText(detail);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void information(QWidget* parent, const QString& title, const QString& text)
{
    message(parent, QMessageBox::Information, title, text);
}

void warning(QWidget* parent, const QString& title, const QString& text)
{
    message(parent, QMessageBox::Warning, title, text);
}

void critical(QWidget* parent, const QString& title, const QString& text, const QString& detail)
{
    // NoButton as the default lets an unanswered scripted critical() fall back to Ok.
    message(parent, QMessageBox::Critical, title, text, QMessageBox::Ok, QMessageBox::NoButton, detail);
}

QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                     QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton default_button)
{
    return message(parent, QMessageBox::Question, title, text, buttons, default_button);
}

int choose(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
           const QStringList& labels, int default_index, int escape_index)
{
    if (scripted()) {
        // The labels are logged as the request's buttons, and the reply is a button index.
        Request r = request(Kind::Message, title, text);
        r.icon = icon;
        r.buttons = labels;
        const QVariant v = answer(r);
        // No reply acts like the escape button.
        return v.isValid() ? v.toInt() : escape_index;
    }
    QMessageBox box(icon, title, text, QMessageBox::NoButton, parent);
    QList<QPushButton*> buttons;
    // Each label becomes a custom button; its position in `buttons` is the index returned.
    for (const QString& l : labels) buttons.append(box.addButton(l, QMessageBox::ActionRole));
    if (default_index >= 0 && default_index < buttons.size()) box.setDefaultButton(buttons[default_index]);
    if (escape_index >= 0 && escape_index < buttons.size()) box.setEscapeButton(buttons[escape_index]);
    box.exec();
    const int idx = static_cast<int>(buttons.indexOf(static_cast<QPushButton*>(box.clickedButton())));
    // When no listed button was clicked, indexOf gives -1 and escape_index is returned.
    return idx >= 0 ? idx : escape_index;
}

namespace {
QString scripted_path(Kind kind, const QString& caption, const QString& dir, const QString& filter)
{
    Request r = request(kind, caption);
    r.dir = dir;
    r.filter = filter;
    // An unanswered request turns its null QVariant into a null QString, the empty result the file
    // dialogs give on cancel.
    return answer(r).toString();
}
}  // namespace

QString open_file(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                  QString* selected_filter)
{
    // The scripted path leaves *selected_filter untouched.
    if (scripted()) return scripted_path(Kind::OpenFile, caption, dir, filter);
    return QFileDialog::getOpenFileName(parent, caption, dir, filter, selected_filter);
}

QString save_file(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                  const QString& default_suffix, QString* selected_filter)
{
    if (scripted()) return scripted_path(Kind::SaveFile, caption, dir, filter);
    // A dialog object rather than the static getter, so that a default suffix can be added to a
    // typed name.
    QFileDialog dlg(parent, caption, dir, filter);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    if (!default_suffix.isEmpty()) dlg.setDefaultSuffix(default_suffix);
    // Cancel, or acceptance with no file, gives an empty string and leaves *selected_filter as it
    // was.
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return QString();
    if (selected_filter) *selected_filter = dlg.selectedNameFilter();
    return dlg.selectedFiles().constFirst();
}

QString directory(QWidget* parent, const QString& caption, const QString& dir)
{
    if (scripted()) return scripted_path(Kind::Directory, caption, dir, QString());
    return QFileDialog::getExistingDirectory(parent, caption, dir);
}

std::optional<QString> get_text(QWidget* parent, const QString& title, const QString& label,
                                const QString& text)
{
    if (scripted()) {
        Request r = request(Kind::Text, title, label);
        // The preset text goes in items for the handler to read; the reply is taken as text, or
        // null for cancel.
        r.items = QStringList{text};
        return text_answer(r);
    }
    bool ok = false;
    const QString s = QInputDialog::getText(parent, title, label, QLineEdit::Normal, text, &ok);
    if (!ok) return std::nullopt;
    return s;
}

std::optional<QString> get_item(QWidget* parent, const QString& title, const QString& label,
                                const QStringList& items, int current, bool editable)
{
    if (scripted()) {
        Request r = request(Kind::Item, title, label);
        r.items = items;
        // current and editable are not logged, and a reply need not be one of the items.
        return text_answer(r);
    }
    bool ok = false;
    const QString s = QInputDialog::getItem(parent, title, label, items, current, editable, &ok);
    if (!ok) return std::nullopt;
    return s;
}

std::optional<int> get_int(QWidget* parent, const QString& title, const QString& label, int value, int min,
                           int max)
{
    if (scripted()) {
        // value, min and max are not logged, and the bounds are not applied to a scripted reply.
        const QVariant v = answer(request(Kind::Integer, title, label));
        if (!v.isValid()) return std::nullopt;
        return v.toInt();
    }
    bool ok = false;
    const int i = QInputDialog::getInt(parent, title, label, value, min, max, 1, &ok);
    if (!ok) return std::nullopt;
    return i;
}

int exec(QDialog* dialog)
{
    if (scripted()) {
        Request r = request(Kind::Dialog, dialog->windowTitle());
        // The dialog pointer lets a handler fill in or inspect the dialog before the code is
        // chosen.
        r.dialog = dialog;
        const QVariant v = answer(r);
        const int code = v.isValid() ? v.toInt() : int(QDialog::Rejected);
        // Setting the result makes dialog->result() agree with the returned code, as after a real
        // exec(); an unanswered dialog counts as rejected.
        dialog->setResult(code);
        return code;
    }
    return dialog->exec();
}

}  // namespace dialog_seam
