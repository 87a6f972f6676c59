#pragma once
#include <QDialog>
#include <QString>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// Shows a failed database operation: a short text and, unfolded on demand, the detail.
class DbErrorDialog : public QDialog {
    Q_OBJECT
public:
    DbErrorDialog(QWidget* parent, const QString& title, const QString& short_text, const QString& detail);

    bool detail_visible() const { return _detail_visible; }
    QPushButton* details_button() const { return _btn_details; }
    QPlainTextEdit* detail_area() const { return _txt_detail; }
    QLabel* short_label() const { return _lbl; }
    QPushButton* ok_button() const { return _btn_ok; }

private slots:
    void _toggle_detail();

private:
    bool _detail_visible = false;
    QLabel* _lbl = nullptr;
    QPushButton* _btn_details = nullptr;
    QPlainTextEdit* _txt_detail = nullptr;
    QPushButton* _btn_ok = nullptr;
};

// Builds a DbErrorDialog and runs it modally (through the dialog seam).
void show_db_error(QWidget* parent, const QString& title, const QString& short_text, const QString& detail);
