#pragma once
// The import wizard's and the re-import dialog's widgets by their object names, their
// buttons clicked as the user does, and the workers they announce.
#include <QObject>
#include <QPushButton>
#include <QString>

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
