// Help pages of the category "Lerninhalt: Datenbanken".
#include "help/help_content.h"

// clang-format off
const HelpCategory HELP_LEARNING = {
    QStringLiteral("lerninhalt"), QStringLiteral("Lerninhalt: Datenbanken"), QStringLiteral("📚"), {
    {QStringLiteral("was_ist_db"), QStringLiteral("Was ist eine Datenbank?"), QStringLiteral(R"HTML(
<h2>Was ist eine Datenbank?</h2>
<h3>Überblick</h3>
<p>Text folgt.</p>
)HTML")},
    {QStringLiteral("tabellen"), QStringLiteral("Tabellen und Felder"), QStringLiteral(R"HTML(
<h2>Tabellen und Felder</h2>
<h3>Überblick</h3>
<p>Text folgt.</p>
)HTML")},
    {QStringLiteral("datentypen"), QStringLiteral("Datentypen"), QStringLiteral(R"HTML(
<h2>Datentypen</h2>
<h3>Überblick</h3>
<p>Text folgt.</p>
)HTML")},
    {QStringLiteral("primärschlüssel"), QStringLiteral("Primärschlüssel (PK)"), QStringLiteral(R"HTML(
<h2>Primärschlüssel (PK)</h2>
<h3>Überblick</h3>
<p>Text folgt.</p>
)HTML")},
    {QStringLiteral("fremdschlüssel"), QStringLiteral("Fremdschlüssel (FK)"), QStringLiteral(R"HTML(
<h2>Fremdschlüssel (FK)</h2>
<h3>Überblick</h3>
<p>Text folgt.</p>
)HTML")},
    {QStringLiteral("sql_grundlagen"), QStringLiteral("SQL-Grundlagen"), QStringLiteral(R"HTML(
<h2>SQL-Grundlagen</h2>
<h3>Überblick</h3>
<p>Text folgt.</p>
)HTML")},
    {QStringLiteral("abfragen"), QStringLiteral("Abfragen und ihre Typen"), QStringLiteral(R"HTML(
<h2>Abfragen und ihre Typen</h2>
<h3>Überblick</h3>
<p>Text folgt.</p>
)HTML")},
    {QStringLiteral("qbe"), QStringLiteral("QBE – Query by Example"), QStringLiteral(R"HTML(
<h2>QBE – Query by Example</h2>
<h3>Überblick</h3>
<p>Text folgt.</p>
)HTML")},
    {QStringLiteral("ansichten"), QStringLiteral("Ansichten (Views)"), QStringLiteral(R"HTML(
<h2>Ansichten (Views)</h2>
<h3>Überblick</h3>
<p>Text folgt.</p>
)HTML")},
    {QStringLiteral("schema"), QStringLiteral("Schema-Diagramm"), QStringLiteral(R"HTML(
<h2>Schema-Diagramm</h2>
<h3>Überblick</h3>
<p>Text folgt.</p>
)HTML")},
}};
// clang-format on
