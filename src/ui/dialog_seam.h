#pragma once
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>

class QDialog;
class QWidget;

// The one seam through which the program opens message boxes, file dialogs, input
// dialogs and its own modal dialogs. Tests switch on the scripted mode and answer
// every request from a queue; no test ever waits on a real modal dialog.
namespace dialog_seam {

enum class Kind { Message, OpenFile, SaveFile, Directory, Text, Item, Integer, Dialog };

struct Request {
    Kind kind = Kind::Message;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;        // message text or input label
    QString detail;      // detail text of a message box
    QStringList buttons; // labels of custom buttons (choose)
    QString dir;         // start path of a file dialog
    QString filter;
    QStringList items;
    QDialog* dialog = nullptr;  // Kind::Dialog: the dialog about to be shown
};

// A reply: for Message a QMessageBox::StandardButton (int) or, for choose(), the
// button index; for file dialogs and text/item inputs a QString (null QVariant = cancel);
// for Integer an int; for Dialog a QDialog::DialogCode (int).
using Handler = std::function<QVariant(const Request&)>;

// --- scripted mode (tests) ---
void set_scripted(bool on);
bool scripted();
void push_reply(const QVariant& reply);
void push_handler(Handler handler);
// Requests seen since the last clear, answered or not.
const QList<Request>& requests();
int pending_replies();
void clear();

// --- calls used by the program ---
QMessageBox::StandardButton message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                    const QString& text,
                                    QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                    QMessageBox::StandardButton default_button = QMessageBox::NoButton,
                                    const QString& detail = QString(), bool rich_text = false);
void information(QWidget* parent, const QString& title, const QString& text);
void warning(QWidget* parent, const QString& title, const QString& text);
void critical(QWidget* parent, const QString& title, const QString& text, const QString& detail = QString());
QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                     QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::StandardButton default_button = QMessageBox::No);
// A box with buttons of its own labels; gives the index of the chosen one
// (escape_index when closed without a choice).
int choose(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
           const QStringList& labels, int default_index, int escape_index);

// File dialogs: an empty text means cancelled.
QString open_file(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                  QString* selected_filter = nullptr);
QString save_file(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                  const QString& default_suffix = QString(), QString* selected_filter = nullptr);
QString directory(QWidget* parent, const QString& caption, const QString& dir);

std::optional<QString> get_text(QWidget* parent, const QString& title, const QString& label,
                                const QString& text = QString());
std::optional<QString> get_item(QWidget* parent, const QString& title, const QString& label,
                                const QStringList& items, int current = 0, bool editable = false);
std::optional<int> get_int(QWidget* parent, const QString& title, const QString& label, int value,
                           int min, int max);

// Runs a dialog of the program modally (exec); in scripted mode the reply (or handler,
// which may fill the dialog's widgets first) decides the result.
int exec(QDialog* dialog);

}  // namespace dialog_seam
