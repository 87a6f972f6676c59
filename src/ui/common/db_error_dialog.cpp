#include "ui/common/db_error_dialog.h"

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextDocument>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/common/dialog_seam.h"

namespace {

// Wider details scroll sideways.
constexpr int MAX_DETAIL_WIDTH = 900;

}  // namespace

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
    // Enter belongs to OK, also once the link has the focus after a click.
    _btn_details->setAutoDefault(false);
    _btn_details->setDefault(false);
    _btn_details->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    _btn_details->setStyleSheet(
        QStringLiteral("color: #1565C0; text-decoration: underline; text-align: left; border: none;"));
    connect(_btn_details, &QPushButton::clicked, this, &DbErrorDialog::_toggle_detail);
    layout->addWidget(_btn_details);

    _txt_detail = new QPlainTextEdit(this);
    _txt_detail->setPlainText(detail);
    _txt_detail->setReadOnly(true);
    _txt_detail->setStyleSheet(QStringLiteral(
        "font-family: monospace; font-size: 11px; background: #F5F5F5; border: 1px solid #BDBDBD;"));
    // The detail's lines are laid out by their author (indented steps and bullets): shown as
    // they are, never wrapped mid-sentence; the area is as wide as its longest line, up to
    // a limit beyond which it scrolls sideways.
    _txt_detail->setLineWrapMode(QPlainTextEdit::NoWrap);
    _txt_detail->ensurePolished();
    const QFontMetrics metrics(_txt_detail->font());
    int widest = 0;
    const QStringList lines = detail.split(QLatin1Char('\n'));
    for (const QString& line : lines)
        widest = std::max(widest, metrics.horizontalAdvance(line));
    // Tall enough for a usual explanation without scrolling.
    _txt_detail->setMinimumHeight(std::clamp(static_cast<int>(lines.size() + 1) * metrics.lineSpacing() + 16, 160, 380));
    const int frame = 2 * _txt_detail->frameWidth() + 2 * static_cast<int>(_txt_detail->document()->documentMargin())
        + _txt_detail->verticalScrollBar()->sizeHint().width() + 8;
    // A top-level window takes at most two thirds of the screen's width when it adjusts.
    int limit = MAX_DETAIL_WIDTH;
    if (const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
        limit = std::min(limit, screen->availableGeometry().width() * 2 / 3 - 48);
    _txt_detail->setMinimumWidth(std::max(0, std::min(widest + frame, limit)));
    _txt_detail->hide();
    layout->addWidget(_txt_detail);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    _btn_ok = buttons->button(QDialogButtonBox::Ok);
    _btn_ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

void DbErrorDialog::_toggle_detail()
{
    _detail_visible = !_detail_visible;
    _txt_detail->setVisible(_detail_visible);
    _btn_details->setText(_detail_visible ? QStringLiteral("Details «") : QStringLiteral("Details »"));
    _btn_ok->setDefault(true);
    // Grow with the detail and shrink back once it is folded again.
    if (!_detail_visible) {
        layout()->activate();
        resize(minimumSizeHint().expandedTo(minimumSize()));
    }
    adjustSize();
}

void show_db_error(QWidget* parent, const QString& title, const QString& short_text, const QString& detail)
{
    DbErrorDialog dialog(parent, title, short_text, detail);
    dialog_seam::exec(&dialog);
}
