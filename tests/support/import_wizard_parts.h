#pragma once
// The import wizard's and the re-import dialog's widgets by their object names, their
// buttons clicked as the user does, and the workers they announce.
#include <QCheckBox>
#include <QComboBox>
#include <QObject>
#include <QPushButton>
#include <QString>
#include <QTableWidget>

#include "import/import_worker.h"
#include "support/widget_helpers.h"
#include "ui/import/import_wizard.h"
#include "ui/import/reimport_dialog.h"

namespace import_parts {

// The wizard's widget named "import_" + name.
template <typename T>
T* part(const ImportWizard& wizard, const char* name)
{
    return ui_test::named<T>(wizard, QStringLiteral("import_") + QLatin1String(name));
}

// The re-import dialog's widget named "reimport_" + name.
template <typename T>
T* part(const ReimportDialog& dialog, const char* name)
{
    return ui_test::named<T>(dialog, QStringLiteral("reimport_") + QLatin1String(name));
}

// Clicks the button of that name.
template <typename Owner>
void press(const Owner& owner, const char* name)
{
    part<QPushButton>(owner, name)->click();
}

// The tick of a row of the type table (its first cell), as the user sees it.
inline QCheckBox* type_tick(const ImportWizard& wizard, int row)
{
    QWidget* cell = part<QTableWidget>(wizard, "type_table")->cellWidget(row, 0);
    return cell ? cell->findChild<QCheckBox*>() : nullptr;
}

// The type choice of a row of the type table (its fourth cell).
inline QComboBox* type_combo(const ImportWizard& wizard, int row)
{
    return qobject_cast<QComboBox*>(part<QTableWidget>(wizard, "type_table")->cellWidget(row, 3));
}

// Notes the workers a wizard or a re-import dialog starts, as it announces them.
class WorkerWatch : public QObject {
public:
    template <typename Owner>
    explicit WorkerWatch(Owner& owner)
    {
        connect(&owner, &Owner::worker_started, this, [this](import_detail::ImportWorker* worker) {
            _last = worker;
            ++_count;
        });
    }
    import_detail::ImportWorker* last() const { return _last; }
    int count() const { return _count; }

private:
    import_detail::ImportWorker* _last = nullptr;
    int _count = 0;
};

}  // namespace import_parts
