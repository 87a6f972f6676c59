#include "ui/qbe_designer.h"
#include "ui/dialog_seam.h"

using namespace qbe_detail;

QString QbeDesignerView::_build_where_clause(const std::vector<ColumnSpec>& specs, const QString& keyword,
                                             const SpecFilter& include) const
{
    return build_where_clause(specs, keyword, include);
}

void QbeDesignerView::_run_action_query()
{
    // The query-type switch keeps a select until update and delete designs can run.
    dialog_seam::information(this, QStringLiteral("Noch nicht verfügbar"),
                             QStringLiteral("Die Aktionsabfrage ist noch nicht verfügbar."));
}
