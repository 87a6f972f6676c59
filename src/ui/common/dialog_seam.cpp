#include "ui/common/dialog_seam.h"

#include <QDialog>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTreeView>
#include <QMimeDatabase>
#include <QBoxLayout>
#include <QGridLayout>
#include <QInputDialog>
#include <QPushButton>
#include <QScreen>
#include <QSpacerItem>
#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <deque>

#include "database/open_databases.h"

namespace dialog_seam {
namespace {

// Property that marks each custom button of a choice box with its index.
constexpr char CHOICE_INDEX[] = "dialog_seam_choice_index";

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

// Type and icon of a file by its name only. The toolkit's own provider reads a file's
// first bytes when its name does not tell the type, and a descriptor that it closes on the
// open database takes SQLite's locks of the whole process with it: another program may
// then check point and delete the write-ahead log under the open connection. Called on
// the file model's worker thread too: the icons are made once, on the GUI thread.
class NameOnlyIconProvider : public QFileIconProvider {
public:
    NameOnlyIconProvider()
        : _folder(QFileIconProvider::icon(Folder)), _file(QFileIconProvider::icon(File)),
          _drive(QFileIconProvider::icon(Drive))
    {
    }
    QIcon icon(IconType type) const override
    {
        switch (type) {
        case Folder: return _folder;
        case File: return _file;
        case Drive: return _drive;
        default: return QFileIconProvider::icon(type);
        }
    }
    QIcon icon(const QFileInfo& info) const override
    {
        if (info.isRoot()) return _drive;
        return info.isDir() ? _folder : _file;
    }
    QString type(const QFileInfo& info) const override
    {
        if (!info.isFile() || info.isRoot()) return QFileIconProvider::type(info);  // no file is read for these
        static const QStringList database_suffixes{QStringLiteral("db"), QStringLiteral("sqlite"),
                                                   QStringLiteral("sqlite3")};
        if (database_suffixes.contains(info.suffix(), Qt::CaseInsensitive)) return QStringLiteral("SQLite-Datenbank");
        const QMimeType mime = _mimes.mimeTypeForFile(info, QMimeDatabase::MatchExtension);
        return mime.comment().isEmpty() ? mime.name() : mime.comment();
    }

private:
    QIcon _folder, _file, _drive;
    QMimeDatabase _mimes;
};

// One for every dialog: the file model's worker may still ask it after a dialog is gone.
QAbstractFileIconProvider* name_only_icons()
{
    static auto* provider = new NameOnlyIconProvider;  // never deleted, see above
    return provider;
}

// The size a file dialog opens with (less on a small screen).
constexpr QSize FILE_DIALOG_SIZE(900, 560);

// A save dialog may make folders, but it never deletes or renames the open database, its
// side files or a folder that holds them: its file model is read-only while one of them is
// selected or current (the toolkit asks the model before it deletes or renames an entry).
void guard_open_databases(QFileDialog* dialog)
{
    auto* model = dialog->findChild<QFileSystemModel*>();
    auto* list = dialog->findChild<QAbstractItemView*>(QStringLiteral("listView"));
    QItemSelectionModel* selection = list ? list->selectionModel() : nullptr;
    if (!model || !selection) {
        dialog->setOption(QFileDialog::ReadOnly, true);
        return;
    }
    const auto update = [model, selection] {
        QModelIndexList touched = selection->selectedIndexes();
        touched.append(selection->currentIndex());
        bool holds = false;
        for (const QModelIndex& index : touched)
            if (index.isValid() && holds_open_database(model->filePath(index))) holds = true;
        model->setReadOnly(holds);
    };
    QObject::connect(selection, &QItemSelectionModel::selectionChanged, model, update);
    QObject::connect(selection, &QItemSelectionModel::currentChanged, model, update);
    update();
}

// The detail view's size, type and date columns as wide as what they show; the name takes
// the rest of a dialog wide enough for all four.
void fit_detail_columns(QFileDialog* dialog)
{
    auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!tree) return;
    const QScreen* screen = dialog->screen();
    const QSize room = screen ? screen->availableSize() : QSize(FILE_DIALOG_SIZE.width(), FILE_DIALOG_SIZE.height());
    dialog->resize(std::min(FILE_DIALOG_SIZE.width(), room.width() * 9 / 10),
                   std::min(FILE_DIALOG_SIZE.height(), room.height() * 8 / 10));
    QHeaderView* header = tree->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < header->count(); ++column)
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
}

// Boxes and dialogs belong to the GUI thread; a call from a worker is a fault of the caller.
void require_gui_thread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread())
        qFatal("dialog_seam: a box or dialog was requested outside the GUI thread");
}

// Records the request and gives the scripted reply. A request that no test scripted is a
// fault of the test: it fails at once instead of going on with a made-up answer.
QVariant answer(const Request& r)
{
    State& s = state();
    s.requests.append(r);
    if (s.replies.empty())
        qFatal("dialog_seam: request '%s' (%s) has no scripted reply", qPrintable(r.title), qPrintable(r.text));
    Handler h = std::move(s.replies.front());
    s.replies.pop_front();
    return h(r);
}

// A request of the kind with its title and text (message text or input label).
Request request(Kind kind, const QString& title, const QString& text = QString())
{
    require_gui_thread();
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

// Shows a choice box and gives the index of the button clicked (escape index otherwise).
int run_choice(QWidget* parent, const Request& r)
{
    if (scripted()) {
        const QVariant v = answer(r);
        return v.isValid() ? v.toInt() : r.escape_index;
    }
    const std::unique_ptr<QMessageBox> box = build_message_box(parent, r);
    box->exec();
    const QAbstractButton* clicked = box->clickedButton();
    const QVariant index = clicked ? clicked->property(CHOICE_INDEX) : QVariant();
    return index.isValid() ? index.toInt() : r.escape_index;
}

// The path chosen in a file dialog; empty when cancelled.
QString run_file_dialog(QWidget* parent, const Request& r, QString* selected_filter)
{
    if (scripted()) return answer(r).toString();
    const std::unique_ptr<QFileDialog> dialog = build_file_dialog(parent, r);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return QString();
    if (selected_filter) *selected_filter = dialog->selectedNameFilter();
    return dialog->selectedFiles().constFirst();
}

}  // namespace

void set_scripted(bool on) { state().scripted = on; }
bool scripted() { return state().scripted; }
void push_reply(const QVariant& reply)
{
    state().replies.push_back([reply](const Request&) { return reply; });
}
void push_handler(Handler handler) { state().replies.push_back(std::move(handler)); }
const QList<Request>& requests() { return state().requests; }
int pending_replies() { return static_cast<int>(state().replies.size()); }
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
    Request r = request(Kind::Message, title, text);
    r.icon = icon;
    r.detail = detail;
    r.standard_buttons = buttons;
    r.default_button = default_button;
    r.text_format = rich_text ? Qt::RichText : Qt::AutoText;
    if (scripted()) {
        const QVariant v = answer(r);
        if (v.isValid()) return static_cast<QMessageBox::StandardButton>(v.toInt());
        if (buttons.testFlag(QMessageBox::Cancel)) return QMessageBox::Cancel;
        if (buttons.testFlag(QMessageBox::No)) return QMessageBox::No;
        return default_button != QMessageBox::NoButton ? default_button : QMessageBox::Ok;
    }
    const std::unique_ptr<QMessageBox> box = build_message_box(parent, r);
    return static_cast<QMessageBox::StandardButton>(box->exec());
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
    Request r = request(Kind::Message, title, text);
    r.icon = icon;
    r.buttons = labels;
    for (const QString& l : labels) r.choices.append(ChoiceButton{l, QMessageBox::ActionRole, 0});
    r.default_index = default_index;
    r.escape_index = escape_index;
    return run_choice(parent, r);
}

int choose(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
           const QList<ChoiceButton>& buttons, int default_index, int escape_index, int min_width, bool rich_text,
           const QString& informative)
{
    Request r = request(Kind::Message, title, text);
    r.informative = informative;
    r.icon = icon;
    for (const ChoiceButton& b : buttons) r.buttons.append(b.label);
    r.choices = buttons;
    r.default_index = default_index;
    r.escape_index = escape_index;
    r.min_width = min_width;
    r.text_format = rich_text ? Qt::RichText : Qt::PlainText;
    return run_choice(parent, r);
}

bool ask_yes_no(QWidget* parent, const QString& title, const QString& text, Answer default_answer,
                QMessageBox::Icon icon, int min_width, const QString& informative)
{
    enum { Yes, No };
    const QList<ChoiceButton> buttons = {{QStringLiteral("Ja"), QMessageBox::YesRole, 0},
                                         {QStringLiteral("Nein"), QMessageBox::NoRole, 0}};
    return choose(parent, icon, title, text, buttons, default_answer == Answer::Yes ? Yes : No, No, min_width, false,
                  informative) == Yes;
}

QString open_file(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                  QString* selected_filter)
{
    Request r = request(Kind::OpenFile, caption);
    r.dir = dir;
    r.filter = filter;
    return run_file_dialog(parent, r, selected_filter);
}

QString save_file(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                  const QString& default_suffix, QString* selected_filter)
{
    Request r = request(Kind::SaveFile, caption);
    r.dir = dir;
    r.filter = filter;
    r.default_suffix = default_suffix;
    return run_file_dialog(parent, r, selected_filter);
}

QString directory(QWidget* parent, const QString& caption, const QString& dir)
{
    Request r = request(Kind::Directory, caption);
    r.dir = dir;
    return run_file_dialog(parent, r, nullptr);
}

std::optional<QString> get_text(QWidget* parent, const QString& title, const QString& label,
                                const QString& text)
{
    return get_text(parent, title, label, text, 0);
}

std::optional<QString> get_text(QWidget* parent, const QString& title, const QString& label, const QString& text,
                                int min_width)
{
    Request r = request(Kind::Text, title, label);
    r.items = QStringList{text};
    r.min_width = min_width;
    if (scripted()) return text_answer(r);
    const std::unique_ptr<QInputDialog> dialog = build_input_dialog(parent, r);
    if (dialog->exec() != QDialog::Accepted) return std::nullopt;
    return dialog->textValue();
}

std::optional<QString> get_item(QWidget* parent, const QString& title, const QString& label,
                                const QStringList& items, int current, bool editable)
{
    Request r = request(Kind::Item, title, label);
    r.items = items;
    r.current = current;
    r.editable = editable;
    if (scripted()) return text_answer(r);
    const std::unique_ptr<QInputDialog> dialog = build_input_dialog(parent, r);
    if (dialog->exec() != QDialog::Accepted) return std::nullopt;
    return dialog->textValue();
}

std::optional<int> get_int(QWidget* parent, const QString& title, const QString& label, int value, int min,
                           int max)
{
    Request r = request(Kind::Integer, title, label);
    r.value = value;
    r.minimum = min;
    r.maximum = max;
    if (scripted()) {
        const QVariant v = answer(r);
        if (!v.isValid()) return std::nullopt;
        return v.toInt();
    }
    const std::unique_ptr<QInputDialog> dialog = build_input_dialog(parent, r);
    if (dialog->exec() != QDialog::Accepted) return std::nullopt;
    return dialog->intValue();
}

int exec(QDialog* dialog)
{
    require_gui_thread();
    if (scripted()) {
        Request r = request(Kind::Dialog, dialog->windowTitle());
        r.dialog = dialog;
        const QVariant v = answer(r);
        const int code = v.isValid() ? v.toInt() : int(QDialog::Rejected);
        dialog->setResult(code);
        return code;
    }
    return dialog->exec();
}

QString standard_button_text(QMessageBox::StandardButton button)
{
    switch (button) {
    case QMessageBox::Ok: return QStringLiteral("OK");
    case QMessageBox::Yes: return QStringLiteral("Ja");
    case QMessageBox::YesToAll: return QStringLiteral("Ja, alle");
    case QMessageBox::No: return QStringLiteral("Nein");
    case QMessageBox::NoToAll: return QStringLiteral("Nein, keine");
    case QMessageBox::Cancel: return QStringLiteral("Abbrechen");
    case QMessageBox::Abort: return QStringLiteral("Abbrechen");
    case QMessageBox::Close: return QStringLiteral("Schließen");
    case QMessageBox::Save: return QStringLiteral("Speichern");
    case QMessageBox::SaveAll: return QStringLiteral("Alle speichern");
    case QMessageBox::Discard: return QStringLiteral("Verwerfen");
    case QMessageBox::Open: return QStringLiteral("Öffnen");
    case QMessageBox::Apply: return QStringLiteral("Anwenden");
    case QMessageBox::Reset: return QStringLiteral("Zurücksetzen");
    case QMessageBox::Retry: return QStringLiteral("Wiederholen");
    case QMessageBox::Ignore: return QStringLiteral("Ignorieren");
    case QMessageBox::Help: return QStringLiteral("Hilfe");
    default: return QString();
    }
}

std::unique_ptr<QMessageBox> build_message_box(QWidget* parent, const Request& r)
{
    const bool custom = !r.choices.isEmpty();
    auto box = std::make_unique<QMessageBox>(r.icon, r.title, r.text,
                                             custom ? QMessageBox::NoButton : r.standard_buttons, parent);
    box->setTextFormat(r.text_format);
    if (!r.detail.isEmpty()) box->setDetailedText(r.detail);
    if (!r.informative.isEmpty()) box->setInformativeText(r.informative);
    if (custom) {
        for (qsizetype i = 0; i < r.choices.size(); ++i) {
            const ChoiceButton& choice = r.choices.at(i);
            QPushButton* button = box->addButton(choice.label, choice.role);
            button->setProperty(CHOICE_INDEX, int(i));
            if (choice.min_width > 0) button->setMinimumWidth(choice.min_width);
            if (i == r.default_index) box->setDefaultButton(button);
            if (i == r.escape_index) box->setEscapeButton(button);
        }
    } else {
        for (QAbstractButton* button : box->buttons()) {
            const QString text = standard_button_text(box->standardButton(button));
            if (!text.isEmpty()) button->setText(text);
        }
        if (r.default_button != QMessageBox::NoButton) box->setDefaultButton(r.default_button);
    }
    if (r.min_width > 0)
        if (auto* grid = qobject_cast<QGridLayout*>(box->layout()))
            grid->addItem(new QSpacerItem(r.min_width, 0, QSizePolicy::Minimum, QSizePolicy::Expanding),
                          grid->rowCount(), 0, 1, grid->columnCount());
    return box;
}

std::unique_ptr<QInputDialog> build_input_dialog(QWidget* parent, const Request& r)
{
    auto dialog = std::make_unique<QInputDialog>(parent);
    dialog->setWindowTitle(r.title);
    dialog->setLabelText(r.text);
    dialog->setOkButtonText(QStringLiteral("OK"));
    dialog->setCancelButtonText(QStringLiteral("Abbrechen"));
    switch (r.kind) {
    case Kind::Item:
        dialog->setComboBoxItems(r.items);
        dialog->setComboBoxEditable(r.editable);
        if (r.current >= 0 && r.current < r.items.size()) dialog->setTextValue(r.items.at(r.current));
        break;
    case Kind::Integer:
        dialog->setInputMode(QInputDialog::IntInput);
        dialog->setIntRange(r.minimum, r.maximum);
        dialog->setIntValue(r.value);
        break;
    default:
        dialog->setInputMode(QInputDialog::TextInput);
        dialog->setTextValue(r.items.value(0));
        break;
    }
    // Every prompt is wide enough for its window title and a long name. The dialog's layout
    // sets its minimum size itself (a minimum width set on the dialog does not last): a
    // spacer in the layout, made now, holds it.
    const int min_width = std::max(r.min_width, PROMPT_MIN_WIDTH);
    dialog->minimumSizeHint();
    if (auto* layout = qobject_cast<QBoxLayout*>(dialog->layout())) {
        int left = 0, top = 0, right = 0, bottom = 0;
        layout->getContentsMargins(&left, &top, &right, &bottom);
        layout->addSpacerItem(new QSpacerItem(min_width - left - right, 0, QSizePolicy::Minimum, QSizePolicy::Fixed));
    }
    dialog->setMinimumWidth(min_width);
    return dialog;
}

std::unique_ptr<QFileDialog> build_file_dialog(QWidget* parent, const Request& r)
{
    // Built empty: a start path given to the constructor is listed and selected at once,
    // and the selected file is typed (read) by the toolkit's own provider. Only once the
    // name-only provider is in place does the dialog learn its folder and file.
    auto dialog = std::make_unique<QFileDialog>(parent);
    // The toolkit's own dialog, whose file model asks only the name-only provider: a
    // platform's native dialog would sniff file contents in this process.
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setIconProvider(name_only_icons());
    dialog->setWindowTitle(r.title);
    if (!r.filter.isEmpty()) dialog->setNameFilter(r.filter);
    switch (r.kind) {
    case Kind::SaveFile:
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        if (!r.default_suffix.isEmpty()) dialog->setDefaultSuffix(r.default_suffix);
        dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Speichern"));
        break;
    case Kind::Directory:
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly, true);
        dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Auswählen"));
        break;
    default:
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Öffnen"));
        break;
    }
    dialog->setLabelText(QFileDialog::LookIn, QStringLiteral("Suchen in:"));
    dialog->setLabelText(QFileDialog::FileName,
                         r.kind == Kind::Directory ? QStringLiteral("Ordner:") : QStringLiteral("Dateiname:"));
    dialog->setLabelText(QFileDialog::FileType, QStringLiteral("Dateityp:"));
    dialog->setLabelText(QFileDialog::Reject, QStringLiteral("Abbrechen"));
    // The dialog lists the open database among the files: opening and choosing dialogs
    // change no file at all, saving ones leave the database alone.
    if (r.kind == Kind::SaveFile) guard_open_databases(dialog.get());
    else dialog->setOption(QFileDialog::ReadOnly, true);
    fit_detail_columns(dialog.get());
    // The start: a folder, or a file whose folder is shown with its name selected.
    if (!r.dir.isEmpty()) {
        const QFileInfo start(r.dir);
        if (start.isDir()) {
            dialog->setDirectory(start.absoluteFilePath());
        } else if (QFileInfo(start.absolutePath()).isDir()) {
            dialog->setDirectory(start.absolutePath());
            dialog->selectFile(start.fileName());
        }
    }
    return dialog;
}

}  // namespace dialog_seam
