// Help pages of the category "Tool-Bedienung".
#include "help/help_content.h"

// clang-format off
const HelpCategory HELP_TOOL = {
    QStringLiteral("tool"), QStringLiteral("Tool-Bedienung"), QStringLiteral("🛠"), {
    {QStringLiteral("start"), QStringLiteral("Erste Schritte"), QStringLiteral(R"HTML(
<h2>Erste Schritte</h2>
<h3>Überblick</h3>
<p>Text folgt.</p>
)HTML")},
    {QStringLiteral("datasheet"), QStringLiteral("Datenblattansicht"), QStringLiteral(R"HTML(
<h2>Datenblattansicht</h2>
<h3>Überblick</h3>
<p>Text folgt.</p>
)HTML")},
    {QStringLiteral("design"), QStringLiteral("Entwurfsansicht"), QStringLiteral(R"HTML(
<h2>Entwurfsansicht</h2>
<h3>Überblick</h3>
<p>Text folgt.</p>
)HTML")},
    {QStringLiteral("import_csv"), QStringLiteral("Daten importieren (CSV / Excel)"), QStringLiteral(R"HTML(
<h2>Daten importieren (CSV / Excel)</h2>
<h3>Überblick</h3>
<p>Text folgt.</p>
)HTML")},
    {QStringLiteral("sql_editor"), QStringLiteral("SQL-Editor"), QStringLiteral(R"HTML(
<h2>SQL-Editor</h2>
<h3>Überblick</h3>
<p>Text folgt.</p>
)HTML")},
    {QStringLiteral("backup"), QStringLiteral("Backup & Wiederherstellung"), QStringLiteral(R"HTML(
<h2>Backup &amp; Wiederherstellung</h2>
<h3>Überblick</h3>
<p>Text folgt.</p>
)HTML")},
    {QStringLiteral("themes"), QStringLiteral("Erscheinungsbild / Theme"), QStringLiteral(R"HTML(
<h2>Erscheinungsbild / Theme</h2>
<h3>Überblick</h3>
<p>Text folgt.</p>
)HTML")},
}};
// clang-format on
