// The page of keyboard shortcuts against the keys that a live main window binds.
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QKeySequence>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSet>
#include <QShortcut>
#include <QSignalSpy>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <functional>

#include "database/connection.h"
#include "help/help_content.h"
#include "ui/help/help_system.h"
#include "app/main_window.h"
#include "app/sidebar.h"
#include "ui/common/dialog_seam.h"

#include "support/widget_helpers.h"

namespace {

// Headings of the page and the class of the part of the program they speak of.
const std::pair<const char*, const char*> SECTIONS[] = {
    {"Allgemein", "MainWindow"},
    {"Datenblattansicht", "DatasheetView"},
    {"Entwurfsansicht", "DesignView"},
    {"SQL-Editor", "SqlEditorView"},
    {"Schema-Diagramm", "SchemaView"},
    {"Abfrageentwurf (QBE)", "QbeDesignerView"},
    {"Import-Assistent", "ImportWizard"},
    {"Neue Tabelle", "NewTableDialog"},
    {"Hilfefenster", "HelpDialog"},
};

// Owner classes whose keys the page lists under their own heading; anything else
// belongs to the main window.
QString context_of(const QObject* object)
{
    // Walks from the object up through its parents. The first ancestor whose exact class name is a
    // section other than MainWindow decides, so an action owned by a widget inside a DatasheetView
    // counts as DatasheetView. Objects without such an ancestor, including the window's own
    // actions, fall to MainWindow.
    for (const QObject* o = object; o; o = o->parent())
        for (const auto& [heading, cls] : SECTIONS)
            if (o->metaObject()->className() == QLatin1String(cls) && QLatin1String(cls) != QLatin1String("MainWindow"))
                return QString::fromLatin1(cls);
    return QStringLiteral("MainWindow");
}

// German key names as the page shows them → the portable names of the toolkit.
QStringList page_keys(QString text)
{
    // Drops a parenthesised remark, greedily from the first '(' to the last ')', so "Strg+F (im
    // Editor)" becomes "Strg+F".
    text.remove(QRegularExpression(QStringLiteral("\\(.*\\)")));
    text = text.trimmed();
    // This one wording stands for two keys at once and is mapped directly, skipping the split
    // below.
    if (text == QLatin1String("Pfeil auf/ab")) return {QStringLiteral("Up"), QStringLiteral("Down")};
    static const std::pair<const char*, const char*> names[] = {
        {"Strg", "Ctrl"}, {"Umschalt", "Shift"}, {"Entf", "Del"},     {"Leertaste", "Space"},
        {"Enter", "Return"}, {"Escape", "Esc"}, {"\u2190", "Left"}, {"\u2192", "Right"},
    };
    QStringList keys;
    QString modifiers;
    // Alternatives are separated by " / ". An alternative without '+' inherits the modifiers of
    // the one before it. For example, "Strg+Umschalt+Z / Y" yields Ctrl+Shift+Z and then
    // Ctrl+Shift+Y.
    for (QString alternative : text.split(QStringLiteral(" / "))) {
        alternative = alternative.trimmed();
        if (!alternative.contains(u'+')) alternative.prepend(modifiers);
        QStringList parts = alternative.split(u'+');
        for (QString& part : parts)
            for (const auto& [german, portable] : names)
                if (part == QString::fromUtf8(german)) part = QString::fromLatin1(portable);
        // Keeps every part but the last, already in portable names, plus a trailing '+', e.g.
        // "Ctrl+Shift+" after Strg+Umschalt+Z. A lone key leaves it empty, so a following bare key
        // gets no modifiers.
        modifiers = QStringList(parts.mid(0, parts.size() - 1)).join(u'+');
        if (!modifiers.isEmpty()) modifiers += u'+';
        // Round-tripping through QKeySequence normalises spelling and modifier order. The page's
        // keys then compare equal to the strings that collect() makes from bound sequences.
        keys << QKeySequence(parts.join(u'+'), QKeySequence::PortableText).toString(QKeySequence::PortableText);
    }
    return keys;
}

// Entries are plain strings such as "SqlEditorView: Ctrl+Return", so the page and the bound keys
// are compared as sets of strings.
QString entry(const QString& context, const QString& key) { return context + QStringLiteral(": ") + key; }

// Every (context, key) that the page lists.
QSet<QString> listed_keys(QStringList* problems)
{
    // The page is the content of the topic tastenkürzel in whichever category holds it. If none
    // holds it, the page stays empty, nothing is listed, and every bound key is reported.
    QString page;
    for (const HelpCategory& c : HELP_TOPICS())
        if (const HelpTopic* t = c.topic(QStringLiteral("tastenkürzel"))) page = t->content;
    QTextDocument doc;
    doc.setHtml(page);
    QSet<QString> listed;
    QString context;
    // Iterates the direct children of the root frame, which are blocks and frames. An h3 heading
    // sets the context for the tables after it, up to the next heading. An unknown heading is
    // recorded as a problem and clears the context, so its rows are stored under an empty context
    // and cannot match a bound key.
    for (auto it = doc.rootFrame()->begin(); !it.atEnd(); ++it) {
        if (it.currentBlock().isValid() && it.currentBlock().blockFormat().headingLevel() == 3) {
            const QString heading = it.currentBlock().text().trimmed();
            context.clear();
            for (const auto& [title, cls] : SECTIONS)
                if (heading == QString::fromUtf8(title)) context = QString::fromLatin1(cls);
            if (context.isEmpty()) problems->append(QStringLiteral("unknown heading ") + heading);
        }
        // Only tables are read; a table placed before any heading would get an empty context.
        auto* table = qobject_cast<QTextTable*>(it.currentFrame());
        if (!table) continue;
        // Row 0 is the header and is skipped; only the first column holds keys. The cursor spans
        // the cell from its first to its last position to take its whole text.
        for (int row = 1; row < table->rows(); ++row) {
            QTextCursor cell = table->cellAt(row, 0).firstCursorPosition();
            cell.setPosition(table->cellAt(row, 0).lastCursorPosition().position(), QTextCursor::KeepAnchor);
            for (const QString& key : page_keys(cell.selectedText())) listed.insert(entry(context, key));
        }
    }
    return listed;
}

// Gathers the root itself plus every QAction and QShortcut below it. Each object's keys are filed
// under that object's own context rather than the root's, so a dialog collected through the seam
// puts its keys under its section. The root contributes keys only if it is itself an action or a
// shortcut, and duplicates merge in the set.
void collect(const QObject* root, QSet<QString>& bound)
{
    QList<const QObject*> objects{root};
    for (QAction* a : root->findChildren<QAction*>()) objects << a;
    for (QShortcut* s : root->findChildren<QShortcut*>()) objects << s;
    // An action's full list of shortcuts counts, not only the primary one; the same holds for a
    // QShortcut's keys.
    for (const QObject* o : objects) {
        QList<QKeySequence> keys;
        if (auto* a = qobject_cast<const QAction*>(o)) keys = a->shortcuts();
        if (auto* s = qobject_cast<const QShortcut*>(o)) keys = s->keys();
        for (const QKeySequence& k : keys) bound.insert(entry(context_of(o), k.toString(QKeySequence::PortableText)));
    }
}

// The first widget below the window whose exact class name matches; null when there is none, e.g.
// a view that was never opened.
QWidget* view_of(const MainWindow& win, const char* cls)
{
    for (QWidget* w : win.findChildren<QWidget*>())
        if (w->metaObject()->className() == QLatin1String(cls)) return w;
    return nullptr;
}

}  // namespace

class TestHelpShortcuts : public QObject {
    Q_OBJECT

private slots:
    void page_lists_exactly_the_bound_keys();
};

void TestHelpShortcuts::page_lists_exactly_the_bound_keys()
{
    // Scripted mode, with no handlers left from before, lets the handlers pushed below answer the
    // boxes and dialogs that the commands raise.
    dialog_seam::set_scripted(true);
    dialog_seam::clear();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("keys.db"));
    {
        DatabaseManager db;
        db.create(path);
        db.execute(QStringLiteral("CREATE TABLE Kunde (KundeID INTEGER PRIMARY KEY, Name TEXT NOT NULL)"));
        db.execute(QStringLiteral("INSERT INTO Kunde (Name) VALUES ('Anna')"));
        db.commit();
        db.close();
    }

    MainWindow win;
    win.show();
    QVERIFY(QTest::qWaitForWindowExposed(&win));
    QSet<QString> bound;
    // Modal dialogs of the commands report their keys when they would be shown; every
    // other box is answered. A view that is not built yet only says so in a box.
    auto answering = [&bound](const dialog_seam::Request& r) -> QVariant {
        // A dialog is collected before it is rejected, so its keys are read while it exists.
        // Message requests get Ok, and any other kind gets an empty QVariant.
        if (r.kind == dialog_seam::Kind::Dialog && r.dialog) {
            collect(r.dialog, bound);
            return int(QDialog::Rejected);
        }
        return r.kind == dialog_seam::Kind::Message ? QVariant(int(QMessageBox::Ok)) : QVariant();
    };
    // Pushes four handlers per command; one that raises fewer leaves the rest, and clear() drops
    // them so they cannot answer the next command.
    auto run = [&](const std::function<void()>& command) {
        for (int i = 0; i < 4; ++i) dialog_seam::push_handler(answering);
        command();
        dialog_seam::clear();
    };
    // Opening the database comes first; the table commands after it name the table Kunde created
    // above.
    run([&] { MainWindow::TestHook(win).open_db_path(path); });
    run([&] { emit win.sidebar()->open_table_datasheet(QStringLiteral("Kunde")); });
    run([&] { emit win.sidebar()->open_table_design(QStringLiteral("Kunde")); });
    run([&] { emit win.sidebar()->new_query_requested(); });
    run([&] { win.findChild<QAction*>(QStringLiteral("act_schema"))->trigger(); });
    run([&] { emit win.sidebar()->new_qbe_requested(); });
    run([&] { emit win.sidebar()->new_table_requested(); });
    run([&] { win.findChild<QAction*>(QStringLiteral("act_import"))->trigger(); });
    run([&] { win.findChild<QAction*>(QStringLiteral("act_help"))->trigger(); });
    // ImportWizard and NewTableDialog are absent from this list; their keys reach bound only
    // through the handler, when they are about to be shown.
    for (const char* cls : {"DatasheetView", "DesignView", "SqlEditorView", "SchemaView", "QbeDesignerView", "HelpDialog"})
        QVERIFY2(view_of(win, cls), cls);
    // Collecting the whole window once every view is open files each view's actions under its own
    // section via context_of.
    collect(&win, bound);

    // Keys that widgets handle in their own key events, each tried on the live widget.
    QWidget* sheet = view_of(win, "DatasheetView");
    auto* grid = sheet->findChild<QTableView*>();
    QWidget* editor_view = view_of(win, "SqlEditorView");
    auto* editor = editor_view->findChild<QPlainTextEdit*>(QStringLiteral("sql_editor"));
    auto* help = static_cast<HelpDialog*>(view_of(win, "HelpDialog"));
    QVERIFY(grid && editor && help);
    // The completion list counts as open when some top-level QListWidget is visible; null
    // otherwise.
    auto popup = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* list = qobject_cast<QListWidget*>(w); list && list->isVisible()) return list;
        return static_cast<QListWidget*>(nullptr);
    };
    auto type_into_editor = [&](const QString& text) {
        editor->setPlainText(QString());
        editor->setFocus();
        QTest::keyClicks(editor, text);
    };
    // Each probe pairs a context and key with a check that presses the key on the live widget and
    // reports whether it acted. Some probes depend on their order: Up expects the list left by
    // Down with row 1 current, and the first Return probe picks from that same list.
    const std::vector<std::tuple<QString, QString, std::function<bool()>>> probes = {
        {QStringLiteral("DatasheetView"), QStringLiteral("Esc"),
         [&] {
             const int rows = grid->model()->rowCount();
             win.tabs()->setCurrentWidget(sheet);
             // The row is added through the sheet's own action, found by its visible text. If that
             // text changes, nothing is added and the probe fails at the row count.
             for (QAction* a : sheet->findChildren<QAction*>())
                 if (a->text() == QStringLiteral("➕  Neue Zeile")) a->trigger();
             if (grid->model()->rowCount() != rows + 1) return false;
             grid->setFocus();
             QTest::keyClick(grid, Qt::Key_Escape);  // leaves the cell editor
             QTest::keyClick(grid, Qt::Key_Escape);  // drops the new row
             return grid->model()->rowCount() == rows;
         }},
        {QStringLiteral("SqlEditorView"), QStringLiteral("Ctrl+Return"),
         [&] {
             // Exactly one emission counts as the key being handled; zero or a double emission
             // both fail the probe.
             QSignalSpy spy(editor, SIGNAL(execute_requested()));
             QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier);
             return spy.count() == 1;
         }},
        {QStringLiteral("SqlEditorView"), QStringLiteral("Ctrl+Shift+Return"),
         [&] {
             QSignalSpy spy(editor, SIGNAL(script_requested()));
             QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
             return spy.count() == 1;
         }},
        {QStringLiteral("SqlEditorView"), QStringLiteral("Ctrl+Space"),
         [&] {
             // Ctrl+Space must open the list without inserting a blank, so the text stays exactly
             // as set. A list already open beforehand makes the probe fail, since the press would
             // then prove nothing.
             editor->setPlainText(QStringLiteral("SELECT * FROM K"));
             editor->moveCursor(QTextCursor::End);
             if (popup()) return false;
             QTest::keyClick(editor, Qt::Key_Space, Qt::ControlModifier);
             return popup() && editor->toPlainText() == QLatin1String("SELECT * FROM K");
         }},
        {QStringLiteral("SqlEditorView"), QStringLiteral("Down"),
         [&] {
             // Typing the prefix opens the list by itself. At least two entries are needed so that
             // Down can move from row 0 to row 1.
             type_into_editor(QStringLiteral("ran"));
             QListWidget* list = popup();
             if (!list || list->count() < 2) return false;
             QTest::keyClick(editor, Qt::Key_Down);
             return list->currentRow() == 1;
         }},
        {QStringLiteral("SqlEditorView"), QStringLiteral("Up"),
         [&] {
             // Relies on the Down probe having just left the list open on row 1.
             QListWidget* list = popup();
             if (!list || list->currentRow() != 1) return false;
             QTest::keyClick(editor, Qt::Key_Up);
             return list->currentRow() == 0;
         }},
        {QStringLiteral("SqlEditorView"), QStringLiteral("Return"),
         [&] {
             // Return accepts the current entry: the list closes and the editor's text, only the
             // typed prefix, is replaced by that entry.
             QListWidget* list = popup();
             if (!list) return false;
             const QString chosen = list->currentItem()->text();
             QTest::keyClick(editor, Qt::Key_Return);
             return !popup() && editor->toPlainText() == chosen;
         }},
        {QStringLiteral("SqlEditorView"), QStringLiteral("Esc"),
         [&] {
             type_into_editor(QStringLiteral("ran"));
             if (!popup()) return false;
             QTest::keyClick(editor, Qt::Key_Escape);
             return !popup();
         }},
        {QStringLiteral("SqlEditorView"), QStringLiteral("Tab"),
         [&] {
             // Tab accepts like Return while the list is open; with an empty editor and no list it
             // indents. Both uses are tested under this one entry.
             type_into_editor(QStringLiteral("ran"));
             QListWidget* list = popup();
             if (!list) return false;
             const QString chosen = list->currentItem()->text();
             QTest::keyClick(editor, Qt::Key_Tab);
             if (popup() || editor->toPlainText() != chosen) return false;
             editor->setPlainText(QString());
             QTest::keyClick(editor, Qt::Key_Tab);  // without a list: four blanks
             return editor->toPlainText() == QLatin1String("    ");
         }},
        {QStringLiteral("QbeDesignerView"), QStringLiteral("Del"),
         [&] {
             // The grid is the designer's QTableWidget whose class name contains QbeGrid, and it
             // needs at least two columns. Column 1 is made current, and Delete must remove
             // exactly one column.
             QWidget* designer = view_of(win, "QbeDesignerView");
             QTableWidget* qbe_grid = nullptr;
             if (designer)
                 for (QTableWidget* t : designer->findChildren<QTableWidget*>())
                     if (QByteArray(t->metaObject()->className()).contains("QbeGrid")) qbe_grid = t;
             if (!qbe_grid || qbe_grid->columnCount() < 2) return false;
             win.tabs()->setCurrentWidget(designer);
             const int columns = qbe_grid->columnCount();
             qbe_grid->setCurrentCell(0, 1);
             qbe_grid->setFocus();
             QTest::keyClick(qbe_grid, Qt::Key_Delete);
             return qbe_grid->columnCount() == columns - 1;
         }},
        {QStringLiteral("HelpDialog"), QStringLiteral("Return"),
         [&] {
             // Return in the help's own search field must produce the results page, recognised by
             // its heading word.
             help->search_field()->setText(QStringLiteral("primärschlüssel"));
             QTest::keyClick(help->search_field(), Qt::Key_Return);
             return help->browser()->toPlainText().contains(QStringLiteral("Suchergebnisse"));
         }},
    };
    // Each probe gets fresh handlers and a clear afterwards. A failing probe only warns and leaves
    // its key out of bound, so it then shows up below as a key on the page but not bound.
    for (const auto& [context, key, probe] : probes) {
        for (int i = 0; i < 4; ++i) dialog_seam::push_handler(answering);
        const bool acts = probe();
        dialog_seam::clear();
        if (acts)
            bound.insert(entry(context, key));
        else
            qWarning("key %s of %s does not act", qPrintable(key), qPrintable(context));
    }

    // The comparison runs both ways, and sorting gives the failure message a fixed order
    // independent of set iteration.
    QStringList problems;
    const QSet<QString> listed = listed_keys(&problems);
    for (const QString& key : bound)
        if (!listed.contains(key)) problems << QStringLiteral("bound but not on the page: ") + key;
    for (const QString& key : listed)
        if (!bound.contains(key)) problems << QStringLiteral("on the page but not bound: ") + key;
    problems.sort();
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    ui_test::process_deletes();
}

QTEST_MAIN(TestHelpShortcuts)
#include "test_help_shortcuts.moc"
