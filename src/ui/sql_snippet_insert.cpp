/*
 * Replaces the editor's whole text with a SQL snippet picked by its code from the snippet files.
 * The catalog is loaded on each call. The user is warned with the search directories when there
 * are no files, and with the loaded file names when the code is not found. A confirmation dialog
 * previews the snippet before anything changes. The replacement is a single document edit, and the
 * status label and the status_message signal report it.
 */
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QVBoxLayout>

#include "font_utils.h"
#include "sql_snippets.h"
#include "ui/dialog_seam.h"
#include "ui/sql_editor.h"
#include "ui/sql_widgets.h"

void SqlEditorView::_on_insert_sql_snippet()
{
    // Loaded anew on each call, so the files are read every time the action is used.
    const SqlSnippetCatalog catalog = load_sql_snippet_catalog();
    if (catalog.files.isEmpty()) {
        QStringList dirs;
        // Directories are shown with the platform's path separators.
        for (const QString& dir : sql_snippet_search_dirs()) dirs << QDir::toNativeSeparators(dir);
        dialog_seam::warning(this, QStringLiteral("Keine SQL-Bausteine gefunden"),
                             QStringLiteral("Es wurden keine Dateien nach dem Muster SQL_Beispiel*.txt gefunden.\n\n"
                                            "Suchpfade:\n") +
                                 dirs.join(u'\n'));
        return;
    }
    const std::optional<QString> entry = dialog_seam::get_text(this, QStringLiteral("SQL-Baustein einfügen"),
                                                               QStringLiteral("Code des Bausteins (z. B. T2L8-12):"));
    // A cancelled input ends silently.
    if (!entry) return;
    // The raw input goes to find, while the warning below shows it trimmed.
    const std::optional<SqlSnippet> snippet = catalog.find(*entry);
    if (!snippet) {
        QStringList names;
        for (const QString& file : catalog.files) names << QFileInfo(file).fileName();
        dialog_seam::warning(this, QStringLiteral("SQL-Baustein nicht gefunden"),
                             QStringLiteral("Der Baustein '%1' wurde nicht gefunden.\n\nGeladene Dateien:\n")
                                     .arg(entry->trimmed()) +
                                 names.join(u'\n'));
        return;
    }
    if (!_confirm_sql_snippet_replace(*snippet)) return;

    // One edit of the document, so that it can be undone and makes the view dirty.
    QTextCursor cursor(_editor->document());
    // Selecting the whole document and inserting replaces all text in one undo step; undo brings
    // back the old text.
    cursor.select(QTextCursor::Document);
    cursor.insertText(snippet->sql);
    const QString file = QFileInfo(snippet->source_file).fileName();
    // The status label names the code and the source file; the signal carries only the code.
    _lbl_status->setText(QStringLiteral("SQL-Baustein %1 aus %2 eingefügt.").arg(snippet->code, file));
    emit status_message(QStringLiteral("SQL-Baustein %1 eingefügt.").arg(snippet->code));
}

// Returns true only when the dialog is accepted. All widgets are children of the stack-allocated
// dialog and go with it.
bool SqlEditorView::_confirm_sql_snippet_replace(const SqlSnippet& snippet)
{
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("sql_snippet_dialog"));
    dialog.setWindowTitle(QStringLiteral("SQL-Baustein einfügen"));
    auto* column = new QVBoxLayout(&dialog);
    auto* question = new QLabel(QStringLiteral("Soll der bestehende Code durch %1 ersetzt werden?").arg(snippet.code), &dialog);
    question->setWordWrap(true);
    // Plain text, so the code and title are shown literally and not as rich text.
    question->setTextFormat(Qt::PlainText);
    column->addWidget(question);
    auto* source = new QLabel(QStringLiteral("%1\nQuelle: %2").arg(snippet.title, QFileInfo(snippet.source_file).fileName()),
                              &dialog);
    source->setObjectName(QStringLiteral("sql_snippet_source"));
    source->setWordWrap(true);
    source->setTextFormat(Qt::PlainText);
    source->setStyleSheet(QStringLiteral("color: #607D8B;"));
    column->addWidget(source);
    auto* sql = new QPlainTextEdit(snippet.sql, &dialog);
    sql->setObjectName(QStringLiteral("sql_snippet_sql"));
    sql->setReadOnly(true);
    sql->setFont(normalized_font(QFont(QStringLiteral("Consolas"), 10)));
    sql->setMinimumSize(640, 320);
    // Stretch factor 1 gives the SQL preview all the extra height.
    column->addWidget(sql, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbrechen"));
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    column->addWidget(buttons);
    return dialog_seam::exec(&dialog) == QDialog::Accepted;
}
