#pragma once
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

class QDialog;
class QFileDialog;
class QInputDialog;
class QWidget;

// The one seam through which the program opens message boxes, file dialogs, input
// dialogs and its own modal dialogs. Tests switch on the scripted mode and answer
// every request from a queue; no test ever waits on a real modal dialog, and a request
// without a queued reply ends the test with a fatal error. Every call belongs to the GUI
// thread (a call from another thread is a fatal error too).
namespace dialog_seam {

enum class Kind { Message, OpenFile, SaveFile, Directory, Text, Item, Integer, Dialog };

// One button of a box with buttons of its own labels: its role decides the button's
// place in the box; `min_width` 0 leaves the width to the style.
struct ChoiceButton {
    QString label;
    QMessageBox::ButtonRole role = QMessageBox::ActionRole;
    int min_width = 0;
};

struct Request {
    Kind kind = Kind::Message;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;        // message text or input label
    QString detail;      // detail text of a message box
    QString informative; // informative text of a message box (below the text)
    QStringList buttons; // labels of custom buttons (choose)
    QString dir;         // start path of a file dialog
    QString filter;
    QStringList items;
    QDialog* dialog = nullptr;  // Kind::Dialog: the dialog about to be shown

    // How the box or dialog is built (build_message_box, build_input_dialog, build_file_dialog).
    QMessageBox::StandardButtons standard_buttons = QMessageBox::NoButton;
    QMessageBox::StandardButton default_button = QMessageBox::NoButton;
    QList<ChoiceButton> choices;  // choose(): the buttons; `buttons` holds their labels
    int default_index = -1;
    int escape_index = -1;
    int min_width = 0;            // the box is at least this wide (a spacer below its contents)
    Qt::TextFormat text_format = Qt::AutoText;
    int current = 0;              // Kind::Item: the preselected entry
    bool editable = false;        // Kind::Item
    int value = 0, minimum = 0, maximum = 0;  // Kind::Integer
    QString default_suffix;       // Kind::SaveFile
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
// The same with a role and width per button, the box's minimum width, rich text and an
// informative text below the text.
int choose(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
           const QList<ChoiceButton>& buttons, int default_index, int escape_index, int min_width,
           bool rich_text = false, const QString& informative = QString());

// The yes/no question: a box with "Ja" (yes role) and "Nein" (no role), plain text; Escape
// and closing the box count as "Nein". True only for "Ja". Scripted, it is a choose()
// request: the reply is the button index, 0 for "Ja" and 1 for "Nein".
enum class Answer { Yes, No };
bool ask_yes_no(QWidget* parent, const QString& title, const QString& text, Answer default_answer = Answer::No,
                QMessageBox::Icon icon = QMessageBox::Question, int min_width = 0,
                const QString& informative = QString());

// File dialogs: an empty text means cancelled.
QString open_file(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                  QString* selected_filter = nullptr);
QString save_file(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                  const QString& default_suffix = QString(), QString* selected_filter = nullptr);
QString directory(QWidget* parent, const QString& caption, const QString& dir);

std::optional<QString> get_text(QWidget* parent, const QString& title, const QString& label,
                                const QString& text = QString());
// The same, at least `min_width` pixels wide (never less than PROMPT_MIN_WIDTH).
std::optional<QString> get_text(QWidget* parent, const QString& title, const QString& label, const QString& text,
                                int min_width);
// The minimum width of every input prompt (text, item and number).
inline constexpr int PROMPT_MIN_WIDTH = 480;
std::optional<QString> get_item(QWidget* parent, const QString& title, const QString& label,
                                const QStringList& items, int current = 0, bool editable = false);
std::optional<int> get_int(QWidget* parent, const QString& title, const QString& label, int value,
                           int min, int max);

// Runs a dialog of the program modally (exec); in scripted mode the reply (or handler,
// which may fill the dialog's widgets first) decides the result.
int exec(QDialog* dialog);

// --- the widgets behind the calls, built from a request but not run (tests look at them) ---
// German texts of the toolkit's standard buttons, which are English without a translation.
QString standard_button_text(QMessageBox::StandardButton button);
// A message box of message() (standard buttons) or choose() (request.choices).
std::unique_ptr<QMessageBox> build_message_box(QWidget* parent, const Request& request);
// The input dialog of get_text, get_item or get_int, with German button texts.
std::unique_ptr<QInputDialog> build_input_dialog(QWidget* parent, const Request& request);
// The file dialog of open_file, save_file or directory, with German labels where the
// toolkit shows its own dialog.
std::unique_ptr<QFileDialog> build_file_dialog(QWidget* parent, const Request& request);

}  // namespace dialog_seam
