#pragma once
#include <QColor>
#include <QString>
#include <QStringList>
#include <vector>

// One theme: its style sheet in the styles folder and what code outside the sheet needs.
struct ThemeInfo {
    QString key;
    QString label;        // display text
    QString file;         // style-sheet file name in the styles folder
    QString icon;         // emoji
    bool syntax_dark;     // SQL colouring uses its dark colour set
    QColor bg;            // window background colour
    QColor link;          // links in rich texts (the help pages): no style sheet sets them
};

// The themes in menu order; "hell" is the default.
extern const std::vector<ThemeInfo> THEMES;

inline const QString DEFAULT_THEME = QStringLiteral("hell");
inline const QString THEME_SETTINGS_ORGANIZATION = QStringLiteral("Kalvento");
inline const QString THEME_SETTINGS_APPLICATION = QStringLiteral("Theme");
inline const QString THEME_SETTINGS_KEY = QStringLiteral("current_theme");
// Replaced in a style sheet by the styles folder's absolute path (forward slashes).
inline const QString STYLES_DIR_PLACEHOLDER = QStringLiteral("{{STYLES_DIR}}");

// The theme row of a key, or nullptr.
const ThemeInfo* find_theme(const QString& key);

// Applies, reports and stores the active theme. One instance per process; GUI thread only.
// Nobody is notified of a change: the main window calls refresh_theme on its tabs.
class ThemeManager {
public:
    static ThemeManager& instance();

    // Active theme key; "hell" until a theme is applied.
    QString current() const { return _current; }
    // All keys of THEMES in table order.
    QStringList available_themes() const;

    // Applies the stored "current_theme" (default "hell"); a stored unknown key applies nothing.
    void load_saved();
    // False for an unknown key (nothing changes). Otherwise sets the theme's style sheet
    // (empty when the file cannot be read), on Linux the palette's Window colour, the
    // palette's link colours, stores the key and returns true. Without an application object only the key is recorded.
    bool apply(const QString& key);

    // Label of the current theme.
    QString get_label() const;
    // Label of a theme; an unknown key capitalised ("abc" -> "Abc").
    QString get_label(const QString& key) const;
    bool syntax_uses_dark_palette() const;

    // The folder of the style sheets: "styles" in package_dir() unless overridden.
    static QString styles_dir();
    // Overrides the styles folder (tests); an empty text restores the default.
    static void set_styles_dir(const QString& path);
    // The style-sheet text of a theme with the placeholder replaced; empty when unreadable.
    static QString load_style_sheet(const ThemeInfo& theme);

    ThemeManager(const ThemeManager&) = delete;
    ThemeManager& operator=(const ThemeManager&) = delete;

private:
    ThemeManager() = default;
    QString _current = DEFAULT_THEME;
};
