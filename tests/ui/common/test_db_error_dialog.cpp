#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include "database/error_explainer.h"
#include "ui/common/db_error_dialog.h"

class TestDbErrorDialog : public QObject {
    Q_OBJECT
private slots:
    // The explainer lays out its lines itself (indented steps, bullets): each shows as one
    // line, none is wrapped mid-sentence.
    void detail_keeps_its_lines()
    {
        const ErrorExplanation e =
            explain_db_error(QStringLiteral("UNIQUE constraint failed: Kunden.Email"));
        DbErrorDialog dialog(nullptr, QStringLiteral("Fehler"), e.short_text, e.detail);
        dialog.show();
        dialog.details_button()->click();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QPlainTextEdit* area = dialog.detail_area();
        QCOMPARE(area->lineWrapMode(), QPlainTextEdit::NoWrap);
        QCOMPARE(area->document()->blockCount(), int(e.detail.count(QLatin1Char('\n')) + 1));
        for (QTextBlock b = area->document()->begin(); b.isValid(); b = b.next())
            QCOMPARE(b.layout()->lineCount(), 1);
        // As wide as the window may grow on this screen; the rest scrolls sideways.
        QVERIFY(area->width() <= dialog.width());
    }

    void enter_presses_ok_after_details()
    {
        DbErrorDialog dialog(nullptr, QStringLiteral("Fehler"), QStringLiteral("Kurz"), QStringLiteral("Lang\nLänger"));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QPushButton* details = dialog.details_button();
        QTest::mouseClick(details, Qt::LeftButton);
        QVERIFY(dialog.detail_visible());
        details->setFocus();
        QTest::keyClick(details, Qt::Key_Return);
        QVERIFY(dialog.detail_visible());  // not folded again by Enter
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!dialog.isVisible());
    }
};

QTEST_MAIN(TestDbErrorDialog)
#include "test_db_error_dialog.moc"
