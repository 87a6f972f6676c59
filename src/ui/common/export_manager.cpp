#include "ui/common/export_manager.h"

#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>

#include "ui/common/dialog_seam.h"

// --- decimal question ----------------------------------------------------------------------

std::optional<QString> ask_csv_decimal(QWidget* parent)
{
    QMessageBox box(parent);
    box.setIcon(QMessageBox::NoIcon);
    box.setWindowTitle(QStringLiteral("CSV-Format wählen"));
    box.setText(QStringLiteral("Welches Zahlenformat soll die CSV-Datei verwenden?\n"
                               "\n"
                               "Deutsch\t Komma als Dezimaltrenner  (3,14)\n"
                               "\t\t für deutsches Excel\n"
                               "\n"
                               "International\t Punkt als Dezimaltrenner  (3.14)\n"
                               "\t\t für englisches Excel, Python, R"));
    box.setMinimumWidth(560);
    QPushButton* comma = box.addButton(QStringLiteral("Deutsch (Komma)"), QMessageBox::AcceptRole);
    QPushButton* point = box.addButton(QStringLiteral("International (Punkt)"), QMessageBox::ActionRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Abbrechen"), QMessageBox::RejectRole);
    comma->setMinimumWidth(150);
    point->setMinimumWidth(190);
    cancel->setMinimumWidth(130);
    box.setDefaultButton(comma);
    box.setEscapeButton(cancel);
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(560, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), grid->rowCount(), 0, 1,
                      grid->columnCount());
    dialog_seam::exec(&box);
    if (box.clickedButton() == comma) return QStringLiteral(",");
    if (box.clickedButton() == point) return QStringLiteral(".");
    return std::nullopt;
}
