/*
 * Shows a database error as a modal dialog with three parts: a bold, selectable summary; a flat,
 * link-styled button that folds a read-only monospace detail pane in and out; and an OK button.
 * The constructor builds the widgets with the detail pane hidden. _toggle_detail flips the
 * _detail_visible flag and resizes the window to match. show_db_error builds the dialog on the
 * stack and runs it through dialog_seam::exec, so tests can answer it without a real modal loop.
 */
#include "ui/dialogs/db_error_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/dialog_seam.h"

DbErrorDialog::DbErrorDialog(QWidget* parent, const QString& title, const QString& short_text, const QString& detail)
    : QDialog(parent)
{
    setWindowTitle(title);
    setMinimumWidth(480);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(8);

    _lbl = new QLabel(this);
    _lbl->setTextFormat(Qt::PlainText);  // error texts carry names and values, never markup
    _lbl->setText(short_text);
    _lbl->setWordWrap(true);
    _lbl->setStyleSheet(QStringLiteral("font-weight: bold;"));
    _lbl->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(_lbl);

    _btn_details = new QPushButton(QStringLiteral("Details »"), this);
    _btn_details->setFlat(true);
    _btn_details->setCheckable(false);
    _btn_details->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    _btn_details->setStyleSheet(
        QStringLiteral("color: #1565C0; text-decoration: underline; text-align: left; border: none;"));
    connect(_btn_details, &QPushButton::clicked, this, &DbErrorDialog::_toggle_detail);
    layout->addWidget(_btn_details);

    _txt_detail = new QPlainTextEdit(this);
    _txt_detail->setPlainText(detail);
    _txt_detail->setReadOnly(true);
    _txt_detail->setMinimumHeight(160);
    _txt_detail->setStyleSheet(QStringLiteral(
        "font-family: monospace; font-size: 11px; background: #F5F5F5; border: 1px solid #BDBDBD;"));
    // The pane starts folded, so the first click of the details button unfolds it.
    _txt_detail->hide();
    layout->addWidget(_txt_detail);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

void DbErrorDialog::_toggle_detail()
{
    _detail_visible = !_detail_visible;
    _txt_detail->setVisible(_detail_visible);
    _btn_details->setText(_detail_visible ? QStringLiteral("Details «") : QStringLiteral("Details »"));
    // Grow with the detail and shrink back once it is folded again.
    if (!_detail_visible) {
        // Activating the layout first makes the minimum size hint leave out the hidden pane, and
        // expandedTo keeps at least the 480-pixel minimum width.
        layout()->activate();
        resize(minimumSizeHint().expandedTo(minimumSize()));
    }
    adjustSize();
}

void show_db_error(QWidget* parent, const QString& title, const QString& short_text, const QString& detail)
{
    DbErrorDialog dialog(parent, title, short_text, detail);
    // The result code is ignored because OK is the only button; the dialog is destroyed when the
    // function returns.
    dialog_seam::exec(&dialog);
}
