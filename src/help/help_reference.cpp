// Help pages of the category "Referenz".
#include "help/help_content.h"

// clang-format off
const HelpCategory HELP_REFERENCE = {
    QStringLiteral("referenz"), QStringLiteral("Referenz"), QStringLiteral("📖"), {
    {QStringLiteral("tastenkürzel"), QStringLiteral("Tastenkürzel"), QStringLiteral(R"HTML(
<h2>Tastenkürzel</h2>
<h3>Überblick</h3>
<p>Text folgt.</p>
)HTML")},
    {QStringLiteral("kompatibilität"), QStringLiteral("Kompatibilität & Export"), QStringLiteral(R"HTML(
<h2>Kompatibilität &amp; Export</h2>
<h3>Überblick</h3>
<p>Text folgt.</p>
)HTML")},
    {QStringLiteral("datentypen_referenz"), QStringLiteral("SQLite-Datentypen"), QStringLiteral(R"HTML(
<h2>SQLite-Datentypen</h2>
<h3>Überblick</h3>
<p>Text folgt.</p>
)HTML")},
}};
// clang-format on
