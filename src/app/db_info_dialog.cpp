/*
 * Shows a read-only dialog of facts about the open database. The constructor first gathers
 * everything into a flat list of DbInfoRow values through _collect_info. _build_ui then turns that
 * list into a two-column grid inside a scroll area. Section rows span both columns in bold. Entry
 * rows put an indented label beside a selectable, word-wrapped value. A value the schema reader
 * could not supply shows NOT_AVAILABLE. File sizes are formatted without the locale, with a
 * decimal point.
 */
#include "app/db_info_dialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <array>
#include <charconv>
#include <optional>

#include "common/number_display.h"
#include "database/connection.h"
#include "database/schema.h"
#include "database/sql_utils.h"
#include "ui/common/font_utils.h"

namespace {

// Shown for any value that is missing or could not be read.
const QString NOT_AVAILABLE = QStringLiteral("—");

// Fixed-point text with the given decimals, correctly rounded from the binary value
// and locale-free.
QString fixed_text(double value, int decimals)
{
    // to_chars writes no terminating null, so the text length is taken from res.ptr. Example:
    // fixed_text(3.2749, 2) gives "3.27" whatever the locale.
    std::array<char, 64> buf{};
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, decimals);
    return QString::fromLatin1(buf.data(), res.ptr - buf.data());
}

// Section rows carry no value; is_section makes _build_ui draw them as a bold label spanning both
// columns.
DbInfoRow section(const QString& name) { return {name, QString(), true}; }
DbInfoRow entry(const QString& label, const QString& value) { return {label, value, false}; }

}  // namespace

// Example: 1023 gives "1023 Bytes"; 12800 / 1024 = 12.5 gives "12.5 KB"; 3430000 / 1048576 ≈
// 3.2711 gives "3.27 MB". Every size from 1 MiB upward stays in MB.
QString format_file_size(qint64 bytes)
{
    if (bytes < 1024) return QStringLiteral("%1 Bytes").arg(bytes);
    if (bytes < 1048576) return fixed_text(static_cast<double>(bytes) / 1024.0, 1) + QStringLiteral(" KB");
    return fixed_text(static_cast<double>(bytes) / 1048576.0, 2) + QStringLiteral(" MB");
}

DbInfoDialog::DbInfoDialog(DatabaseManager& db, QWidget* parent) : QDialog(parent), _db(db)
{
    setWindowTitle(QStringLiteral("Datenbank-Info"));
    setMinimumSize(520, 360);
    // The rows are read once, before the widgets are built from them; nothing refreshes them
    // later.
    _rows = _collect_info();
    _build_ui();
}

std::vector<DbInfoRow> DbInfoDialog::_collect_info() const
{
    // The open check comes before any file or schema read.
    _db.require_open();
    DatabaseManager& db = _db;
    std::vector<DbInfoRow> rows;

    const QString path = _db.filepath();
    const QFileInfo file(path);
    rows.push_back(section(QStringLiteral("📁  Datei")));
    rows.push_back(entry(QStringLiteral("Pfad"), path));
    rows.push_back(entry(QStringLiteral("Dateiname"), file.fileName()));
    // A path that is not a regular file, or one that is missing, shows NOT_AVAILABLE instead of a
    // size.
    rows.push_back(entry(QStringLiteral("Dateigröße"), file.isFile() ? format_file_size(file.size()) : NOT_AVAILABLE));

    rows.push_back(section(QStringLiteral("🗄  Datenbank")));
    SchemaReader reader(db);
    // Each setting is optional, and an absent one shows NOT_AVAILABLE. foreign_keys is the
    // exception: when unknown it reads OFF.
    const FileSettings settings = reader.file_settings();
    rows.push_back(entry(QStringLiteral("SQLite-Version"), settings.sqlite_version.value_or(NOT_AVAILABLE)));
    rows.push_back(entry(QStringLiteral("foreign_keys"),
                         settings.foreign_keys.value_or(false) ? QStringLiteral("ON ✓") : QStringLiteral("OFF ✗")));
    rows.push_back(entry(QStringLiteral("Seitengröße"),
                         settings.page_size ? *settings.page_size + QStringLiteral(" Bytes") : NOT_AVAILABLE));
    rows.push_back(entry(QStringLiteral("Seiten gesamt"), settings.page_count.value_or(NOT_AVAILABLE)));
    rows.push_back(entry(QStringLiteral("Journal-Modus"),
                         settings.journal_mode ? ascii_upper(*settings.journal_mode) : NOT_AVAILABLE));

    const CatalogCounts counts = reader.catalog_counts();
    // The fallback lets saved queries read "0" rather than NOT_AVAILABLE when their count is
    // absent.
    const auto count_text = [](const std::optional<qint64>& count, const QString& fallback = NOT_AVAILABLE) {
        return count ? display_count(*count) : fallback;
    };
    rows.push_back(section(QStringLiteral("📋  Objekte")));
    rows.push_back(entry(QStringLiteral("Benutzertabellen"), count_text(counts.user_tables)));
    rows.push_back(entry(QStringLiteral("Views"), count_text(counts.views)));
    rows.push_back(entry(QStringLiteral("Indizes"), count_text(counts.indexes)));
    rows.push_back(entry(QStringLiteral("Gespeicherte Abfragen"), count_text(counts.saved_queries, QStringLiteral("0"))));

    rows.push_back(section(QStringLiteral("🔧  Interne Kalvento-Metadaten")));
    // One row per metadata table, in the reader's order. Example: a count of 1234 shows
    // display_count(1234) followed by " Einträge"; an absent count shows NOT_AVAILABLE.
    for (const auto& [table, count] : counts.metadata_tables)
        rows.push_back(entry(table, count ? display_count(*count) + QStringLiteral(" Einträge") : NOT_AVAILABLE));
    // An empty list still gets a placeholder row, so the section heading never stands alone.
    if (counts.metadata_tables.empty()) rows.push_back(entry(QStringLiteral("(keine)"), NOT_AVAILABLE));

    rows.push_back(section(QStringLiteral("🔗  Kompatibilität")));
    rows.push_back(entry(QStringLiteral("Dateiformat"), QStringLiteral("SQLite 3 (.db)")));
    rows.push_back(entry(QStringLiteral("Datenexport"), QStringLiteral("CSV, Excel (.xlsx), SQL-Dump (.sql)")));
    rows.push_back(entry(QStringLiteral("Views sichtbar in"), QStringLiteral("allen SQLite-kompatiblen Tools")));
    return rows;
}

void DbInfoDialog::_build_ui()
{
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(12);

    QFont heading_font = normalized_font(QApplication::font());
    heading_font.setPointSize(12);
    heading_font.setBold(true);
    auto* heading = new QLabel(QStringLiteral("ℹ️  Datenbank-Informationen"), this);
    heading->setFont(heading_font);
    layout->addWidget(heading);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("db_info_scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The content widget follows the scroll area's width, so word-wrapped values break instead of
    // scrolling sideways.
    scroll->setWidgetResizable(true);
    auto* content = new QWidget(scroll);
    auto* grid = new QGridLayout(content);
    grid->setSpacing(8);
    grid->setContentsMargins(4, 4, 4, 4);
    // Column 1 takes all extra width: values widen with the dialog while labels keep their natural
    // width.
    grid->setColumnStretch(1, 1);

    QFont section_font = normalized_font(QApplication::font());
    section_font.setBold(true);
    int grid_row = 0;
    for (const DbInfoRow& row : _rows) {
        if (row.is_section) {
            auto* label = new QLabel(QStringLiteral("  ") + row.label, content);
            // Plain text keeps names and paths from the database from being read as rich-text
            // markup.
            label->setTextFormat(Qt::PlainText);
            label->setFont(section_font);
            label->setProperty("subheading", QStringLiteral("true"));
            // Spans one row and both columns.
            grid->addWidget(label, grid_row, 0, 1, 2);
        } else {
            auto* label = new QLabel(QStringLiteral("    ") + row.label + QStringLiteral(":"), content);
            label->setTextFormat(Qt::PlainText);
            auto* value = new QLabel(row.value, content);
            value->setTextFormat(Qt::PlainText);
            value->setWordWrap(true);
            value->setTextInteractionFlags(Qt::TextSelectableByMouse);
            grid->addWidget(label, grid_row, 0, Qt::AlignTop | Qt::AlignLeft);
            grid->addWidget(value, grid_row, 1);
        }
        ++grid_row;
    }
    // A stretch row below the last row keeps the rows packed at the top when the dialog is taller
    // than its content.
    grid->setRowStretch(grid_row, 1);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // No Qt translation is loaded: give the standard button its German label.
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("Schließen"));
    // The Close button has the reject role, so the box's rejected signal closes the dialog.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}
