/*
 * A fixed table of themes is searched by key. The single ThemeManager applies a theme by reading
 * its style sheet from the styles folder (which can be overridden), putting the real folder path
 * into the sheet, setting the sheet on the application, adjusting the palette, and then saving the
 * key in QSettings. load_saved replays the saved key through apply, so _current changes only when
 * a key is found in THEMES. Labels come from the table, and unknown keys get a capitalised
 * fallback.
 */
#include "styles/theme_manager.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPalette>
#include <QSettings>

#include "common/logging.h"
#include "common/package_dir.h"

namespace {

const Logger log_theme("kalvento.styles.theme_manager");

// A function-local static exists on first use, whatever the initialisation order of other globals;
// an empty value means no override.
QString& styles_dir_override()
{
    static QString path;
    return path;
}

}  // namespace

const std::vector<ThemeInfo> THEMES = {
    {QStringLiteral("hell"), QStringLiteral("Standard"), QStringLiteral("light.qss"), QStringLiteral("☀️"), false,
     QColor(0xF0, 0xF2, 0xF5), QColor(0x15, 0x65, 0xC0)},
    {QStringLiteral("dunkel"), QStringLiteral("Dunkel"), QStringLiteral("dark.qss"), QStringLiteral("🌙"), true,
     QColor(0x1A, 0x1A, 0x2E), QColor(0x9D, 0xB4, 0xFF)},
    {QStringLiteral("kontrast"), QStringLiteral("Kontrast"), QStringLiteral("contrast.qss"), QStringLiteral("◑"), false,
     QColor(0xFF, 0xFD, 0xF5), QColor(0x00, 0x33, 0xCC)},
    {QStringLiteral("fancy"), QStringLiteral("Fancy"), QStringLiteral("fancy.qss"), QStringLiteral("🎨"), false,
     QColor(0xFF, 0xF7, 0xED), QColor(0xA2, 0x1C, 0xAF)},
    {QStringLiteral("forge"), QStringLiteral("Forge"), QStringLiteral("forge.qss"), QStringLiteral("🔥"), true,
     QColor(0x1C, 0x19, 0x17), QColor(0xFD, 0xBA, 0x74)},
};

// The returned pointer points into the const global THEMES, so it stays valid for the life of the
// program.
const ThemeInfo* find_theme(const QString& key)
{
    for (const ThemeInfo& theme : THEMES)
        if (theme.key == key)
            return &theme;
    return nullptr;
}

ThemeManager& ThemeManager::instance()
{
    static ThemeManager manager;
    return manager;
}

QStringList ThemeManager::available_themes() const
{
    QStringList keys;
    for (const ThemeInfo& theme : THEMES)
        keys << theme.key;
    return keys;
}

void ThemeManager::load_saved()
{
    QSettings settings(THEME_SETTINGS_ORGANIZATION, THEME_SETTINGS_APPLICATION);
    const QString key = settings.value(THEME_SETTINGS_KEY, DEFAULT_THEME).toString();
    // apply fails only for a key missing from THEMES. Then nothing is written back, so the unknown
    // key stays in the settings and _current keeps its value, "hell" on a first call.
    if (!apply(key))
        log_theme.warning(QStringLiteral("stored theme '%1' is unknown; keeping '%2'").arg(key, _current));
}

QString ThemeManager::styles_dir()
{
    const QString& over = styles_dir_override();
    // A relative override is resolved against the current working directory.
    if (!over.isEmpty())
        return QDir(over).absolutePath();
    return QDir(package_dir()).absoluteFilePath(QStringLiteral("styles"));
}

void ThemeManager::set_styles_dir(const QString& path)
{
    styles_dir_override() = path;
}

QString ThemeManager::load_style_sheet(const ThemeInfo& theme)
{
    const QString dir = styles_dir();
    QFile file(QDir(dir).filePath(theme.file));
    if (!file.open(QIODevice::ReadOnly)) {
        log_theme.warning(QStringLiteral("style sheet %1 not readable: %2").arg(file.fileName(), file.errorString()));
        return {};
    }
    QString text = QString::fromUtf8(file.readAll());
    // Uses forward slashes on every platform, e.g. "{{STYLES_DIR}}/arrow.png" becomes
    // "C:/app/styles/arrow.png", so paths in the sheet point into the styles folder.
    text.replace(STYLES_DIR_PLACEHOLDER, QDir::fromNativeSeparators(dir));
    return text;
}

bool ThemeManager::apply(const QString& key)
{
    const ThemeInfo* theme = find_theme(key);
    if (!theme)
        return false;

    // An unreadable file gives an empty sheet, which still replaces the previous one; apply then
    // still returns true and stores the key.
    const QString sheet = load_style_sheet(*theme);
    // The cast fails without an application object or with a non-widget one; the sheet and palette
    // are then skipped.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        app->setStyleSheet(sheet);
        // Starts from the current palette so that every role not set below keeps its value.
        QPalette palette = QApplication::palette();
#ifdef Q_OS_LINUX
        palette.setColor(QPalette::Window, theme->bg);
#endif
        // A style sheet cannot colour links: the default dark blue is unreadable on a dark theme.
        palette.setColor(QPalette::Link, theme->link);
        palette.setColor(QPalette::LinkVisited, theme->link);
        QApplication::setPalette(palette);
    }

    _current = theme->key;
    QSettings settings(THEME_SETTINGS_ORGANIZATION, THEME_SETTINGS_APPLICATION);
    settings.setValue(THEME_SETTINGS_KEY, _current);
    log_theme.debug(QStringLiteral("theme '%1' applied").arg(_current));
    return true;
}

QString ThemeManager::get_label() const
{
    return get_label(_current);
}

QString ThemeManager::get_label(const QString& key) const
{
    if (const ThemeInfo* theme = find_theme(key))
        return theme->label;
    if (key.isEmpty())
        return key;
    // E.g. "ABC" becomes "Abc" and "x" becomes "X".
    return key.left(1).toUpper() + key.mid(1).toLower();
}

bool ThemeManager::syntax_uses_dark_palette() const
{
    const ThemeInfo* theme = find_theme(_current);
    return theme && theme->syntax_dark;
}
