/*
 * Checks the theme manager singleton from the outside. Applying a key stores it in QSettings,
 * installs the shipped .qss file with the styles-folder placeholder filled in, and sets the
 * palette, all without Qt style warnings for the widgets the sheets target. A message handler
 * installed for the whole run collects non-debug messages so the tests can look for style sheet
 * warnings. init resets the styles folder, the stored key and the application sheet before each
 * test so no state leaks between them. Pixel checks grab rendered widgets and compare luminance
 * contrast, and the last tests cover the font helper normalized_font.
 */
#include <cmath>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/common/font_utils.h"
#include "styles/theme_manager.h"

namespace {

// Every non-debug message since the last init; tests filter it for style sheet warnings and print
// it whole when one is found.
QStringList g_messages;
// The handler that was active before collect, kept so messages can still be forwarded and so
// cleanupTestCase can put it back.
QtMessageHandler g_previous = nullptr;

// Records the message, then forwards it unchanged so normal output still appears; debug messages
// are forwarded but not recorded, so debug chatter cannot fail the warning check.
void collect(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtDebugMsg)
        g_messages << message;
    if (g_previous)
        g_previous(type, context, message);
}

// Reads the key from the settings store directly rather than through the manager, so tests see
// what is actually persisted; an absent key reads as an empty string.
QString stored_theme()
{
    QSettings settings(THEME_SETTINGS_ORGANIZATION, THEME_SETTINGS_APPLICATION);
    return settings.value(THEME_SETTINGS_KEY).toString();
}

// An empty key removes the entry instead of storing an empty value, which is how init makes every
// test look like a first start.
void store_theme(const QString& key)
{
    QSettings settings(THEME_SETTINGS_ORGANIZATION, THEME_SETTINGS_APPLICATION);
    if (key.isEmpty())
        settings.remove(THEME_SETTINGS_KEY);
    else
        settings.setValue(THEME_SETTINGS_KEY, key);
    // Writes the change out before returning, so the manager's own QSettings sees it when
    // load_saved runs next.
    settings.sync();
}

QString source_styles_dir()
{
    // Points into the source tree rather than at an installed copy, so apply can compare the
    // applied sheet with the file it was made from; the folder comes from the source-directory
    // macro set at build time.
    return QStringLiteral(KALVENTO_SOURCE_DIR "/src/styles");
}

// A window carrying the style hooks the program's widgets set, so that every rule is used.
std::unique_ptr<QMainWindow> hook_window()
{
    // The object names and dynamic properties set below are the ones the sheets select on, so each
    // selector gets a widget to match during the grab.
    auto window = std::make_unique<QMainWindow>();
    auto* bar = window->addToolBar(QStringLiteral("Hauptleiste"));
    bar->setObjectName(QStringLiteral("main_toolbar"));
    bar->addAction(QStringLiteral("➕  Neu"));
    auto* tabs = new QTabWidget;
    tabs->setTabsClosable(true);
    window->setCentralWidget(tabs);
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* title = new QLabel(QStringLiteral("Willkommen bei Kalvento"));
    title->setObjectName(QStringLiteral("welcome_title"));
    layout->addWidget(title);
    auto* sidebar = new QWidget;
    sidebar->setObjectName(QStringLiteral("sidebar"));
    layout->addWidget(sidebar);
    // Each button carries one dynamic property set to "true" for the property selectors in the
    // sheets; the button text is only the property name.
    for (const char* property : {"flat", "subheading", "error", "qbeViewTab", "qbeStatus", "qbeHint"}) {
        auto* button = new QPushButton(QString::fromLatin1(property));
        button->setProperty(property, QStringLiteral("true"));
        layout->addWidget(button);
    }
    auto* field = new QLineEdit;
    field->setProperty("error", QStringLiteral("true"));
    layout->addWidget(field);
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("qbe_table_box"));
    // A table box whose source type is "view", holding a label marked as its title, so both the
    // box rule and the label rule can match.
    box->setProperty("qbeSourceType", QStringLiteral("view"));
    auto* box_label = new QLabel(QStringLiteral("Kunde"), box);
    box_label->setProperty("qbeTableLabel", QStringLiteral("true"));
    layout->addWidget(box);
    auto* check = new QCheckBox(QStringLiteral("an"));
    check->setChecked(true);
    layout->addWidget(check);
    layout->addWidget(new QComboBox);
    layout->addWidget(new QSpinBox);
    // A 3 by 3 table gives the sheet's header and item rules something to paint.
    layout->addWidget(new QTableWidget(3, 3));
    tabs->addTab(page, QStringLiteral("Start"));
    return window;
}

// Converts an sRGB colour to relative luminance: each channel is scaled to 0..1, linearised
// (divided by 12.92 up to 0.03928, otherwise offset and raised to the power 2.4), then weighted
// with green counting most; white gives 1.0 and black 0.0.
double relative_luminance(QRgb rgb)
{
    auto channel = [](int c) {
        const double v = c / 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) + 0.0722 * channel(qBlue(rgb));
}

// The strongest contrast between any pixel of `image` and `ground`.
double strongest_contrast(const QImage& image, QRgb ground)
{
    const double g = relative_luminance(ground);
    // Starts at 1.0, the ratio of a colour to itself, so an empty image reports no contrast.
    double best = 1.0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const double l = relative_luminance(image.pixel(x, y));
            // The lighter luminance goes on top and both get 0.05 added: white on black gives (1.0
            // + 0.05) / (0.0 + 0.05) = 21, two equal colours give 1.
            best = std::max(best, (std::max(l, g) + 0.05) / (std::min(l, g) + 0.05));
        }
    return best;
}

}  // namespace

class TestThemeManager : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Switches QStandardPaths to its test locations before anything is read or written.
        QStandardPaths::setTestModeEnabled(true);
        // Installed once for the whole run; the handler it replaces is kept for forwarding and
        // restoring.
        g_previous = qInstallMessageHandler(collect);
    }

    void init()
    {
        // Drops any folder an earlier test set, so the manager goes back to its own styles folder.
        ThemeManager::set_styles_dir(QString());
        // Removes the stored key, so load_saved sees a first start.
        store_theme(QString());
        qApp->setStyleSheet(QString());
        g_messages.clear();
    }

    void first_start_applies_and_stores_the_default()
    {
        ThemeManager& themes = ThemeManager::instance();
        themes.load_saved();
        // With nothing stored, load_saved falls back to "hell" and writes it back, so the next
        // start finds a key.
        QCOMPARE(themes.current(), QStringLiteral("hell"));
        QCOMPARE(stored_theme(), QStringLiteral("hell"));
        // Shows that a sheet was really installed: the light sheet has rules for push buttons.
        QVERIFY(qApp->styleSheet().contains(QLatin1String("QPushButton")));
    }

    void table_order_and_labels()
    {
        ThemeManager& themes = ThemeManager::instance();
        // The order is the table's own order, not alphabetical.
        QCOMPARE(themes.available_themes(), QStringList({"hell", "dunkel", "kontrast", "fancy", "forge"}));
        // get_label upper-cases the first letter and lower-cases the rest even for keys that are
        // not in the table, so "bLAU" becomes "Blau".
        QCOMPARE(themes.get_label("abc"), QStringLiteral("Abc"));
        QCOMPARE(themes.get_label("bLAU"), QStringLiteral("Blau"));
        QCOMPARE(themes.get_label("kontrast"), QStringLiteral("Kontrast"));
        QVERIFY(themes.apply("forge"));
        // Without an argument the label is the one for the current theme.
        QCOMPARE(themes.get_label(), QStringLiteral("Forge"));
    }

    void apply_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QColor>("bg");
        // Each row gives the key, the sheet file it loads, whether the syntax highlighter should
        // use its dark palette, and the window colour the palette gets.
        QTest::newRow("hell") << "hell" << "light.qss" << false << QColor("#F0F2F5");
        QTest::newRow("dunkel") << "dunkel" << "dark.qss" << true << QColor("#1A1A2E");
        QTest::newRow("kontrast") << "kontrast" << "contrast.qss" << false << QColor("#FFFDF5");
        QTest::newRow("fancy") << "fancy" << "fancy.qss" << false << QColor("#FFF7ED");
        QTest::newRow("forge") << "forge" << "forge.qss" << true << QColor("#1C1917");
    }
    void apply()
    {
        QFETCH(QString, key);
        QFETCH(QString, file);
        QFETCH(bool, dark);
        QFETCH(QColor, bg);
        ThemeManager& themes = ThemeManager::instance();
        QVERIFY(themes.apply(key));
        QCOMPARE(themes.current(), key);
        QCOMPARE(stored_theme(), key);
        QCOMPARE(themes.syntax_uses_dark_palette(), dark);
#ifdef Q_OS_LINUX
        QCOMPARE(QApplication::palette().color(QPalette::Window), bg);
#endif
        // The shipped copy is the source file with the placeholder replaced.
        QFile source(source_styles_dir() + "/" + file);
        QVERIFY(source.open(QIODevice::ReadOnly));
        QString expected = QString::fromUtf8(source.readAll());
        // The source must contain the placeholder, otherwise the replacement below would prove
        // nothing.
        QVERIFY(expected.contains(STYLES_DIR_PLACEHOLDER));
        // Every occurrence becomes the folder the manager reads from, so the sheet's url() entries
        // point into that folder.
        expected.replace(STYLES_DIR_PLACEHOLDER, ThemeManager::styles_dir());
        QCOMPARE(qApp->styleSheet(), expected);

        // Every picture the sheet names exists and loads.
        const QRegularExpression url(QStringLiteral(R"(url\(([^)]+)\))"));
        // Walks every url(...) in the expanded sheet; a picture that fails to load is named in the
        // failure message.
        for (auto it = url.globalMatch(expected); it.hasNext();) {
            const QString path = it.next().captured(1);
            QVERIFY2(!QImage(path).isNull(), qPrintable(path));
        }

        // The sheet parses and styles the hooked widgets without a warning.
        auto window = hook_window();
        window->show();
        // grab forces a paint, so rules that are only evaluated while drawing are parsed now, and
        // any warning they raise lands in g_messages.
        window->grab();
        // Only messages that mention "style" in any letter case count, so unrelated Qt warnings
        // during the run do not fail the test.
        QVERIFY2(g_messages.filter(QStringLiteral("style"), Qt::CaseInsensitive).isEmpty(),
                 qPrintable(g_messages.join('\n')));
    }

    // Links in rich texts (the help pages' search results) are drawn in the theme's own
    // link colour, readable on its background: no longer dark blue on a dark theme.
    void links_are_readable_data()
    {
        QTest::addColumn<QString>("key");
        // One row per entry of THEMES, so a theme added to the table is checked without changing
        // this test.
        for (const ThemeInfo& theme : THEMES) QTest::newRow(qPrintable(theme.key)) << theme.key;
    }
    void links_are_readable()
    {
        QFETCH(QString, key);
        QVERIFY(ThemeManager::instance().apply(key));
        QTextBrowser browser;
        browser.setHtml(QStringLiteral("<ul><li><a href=\"help://tool/start\">Erste Schritte</a></li></ul>"));
        browser.resize(300, 80);
        const QImage image = browser.grab().toImage();
        // The background is sampled 10 pixels in from the bottom-right corner, which the one-line
        // list leaves empty.
        const QRgb ground = image.pixel(image.width() - 10, image.height() - 10);
        // The link's underline is a run of pixels in its colour.
        QRgb darkest_contrast_link = 0;
        double link_contrast = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // A pixel counts as link-coloured when its hue is within 12 of the theme's link
                // hue and its saturation is at least 60; grey text and grey antialiasing are
                // skipped.
                if (std::abs(c.hue() - find_theme(key)->link.hue()) > 12 || c.saturation() < 60) continue;
                const double l = relative_luminance(c.rgb()), g = relative_luminance(ground);
                const double ratio = (std::max(l, g) + 0.05) / (std::min(l, g) + 0.05);
                // The highest ratio among link pixels is kept, because antialiased edges blend
                // into the background and would lower the result.
                if (ratio > link_contrast) {
                    link_contrast = ratio;
                    darkest_contrast_link = c.rgb();
                }
            }
        // Requires 4.5:1; a failure names the colour found, the background and the ratio, reading
        // like "<link> on <ground>: 3.2:1".
        QVERIFY2(link_contrast >= 4.5, qPrintable(QStringLiteral("%1 on %2: %3:1")
                                                      .arg(QColor(darkest_contrast_link).name(), QColor(ground).name())
                                                      .arg(link_contrast)));
        // The palette's link colour must equal the table's, since that palette role is the colour
        // rich text uses for anchors.
        QCOMPARE(QApplication::palette().color(QPalette::Link), find_theme(key)->link);
    }

    void toolbar_extension_is_visible_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("bar");
        // Every theme is crossed with both tool bar object names, so a rule for either bar's name
        // is exercised.
        for (const QString& key : ThemeManager::instance().available_themes())
            for (const char* bar : {"main_toolbar", "sql_toolbar"})
                QTest::newRow(qPrintable(key + " " + bar)) << key << QString::fromLatin1(bar);
    }
    void toolbar_extension_is_visible()
    {
        // A tool bar too narrow for its buttons shows "»"; it must stand out from the bar.
        QFETCH(QString, key);
        QFETCH(QString, bar);
        QVERIFY(ThemeManager::instance().apply(key));
        QMainWindow window;
        // A 1 by 1 minimum keeps the resize below from being raised to fit the six buttons, so the
        // bar overflows and shows its extension button.
        window.setMinimumSize(1, 1);
        auto* tools = window.addToolBar(QStringLiteral("Leiste"));
        tools->setObjectName(bar);
        for (const char* text : {"➕  Neu", "📂  Öffnen", "📋  Tabelle", "📥  Import", "🎨  QBE", "🔍  SQL-Abfrage"})
            tools->addAction(QString::fromUtf8(text));
        window.resize(240, 120);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Qt's own object name for the tool bar's overflow button.
        auto* extension = tools->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
        QVERIFY(extension);
        // Polls, because the button only becomes visible after a layout pass that may run later.
        QTRY_VERIFY(extension->isVisible());
        // Only the button's rectangle is grabbed; its top-left pixel is taken as the bar's
        // background.
        const QImage image = tools->grab(extension->geometry()).toImage();
        const double contrast = strongest_contrast(image, image.pixel(0, 0));
        // The bar's "»" needs 3:1 against that background, a lower bar than the 4.5:1 required for
        // link text.
        QVERIFY2(contrast >= 3.0, qPrintable(QString::number(contrast)));
    }

    void unknown_key_changes_nothing()
    {
        ThemeManager& themes = ThemeManager::instance();
        QVERIFY(themes.apply("dunkel"));
        const QString sheet = qApp->styleSheet();
        // An unknown key returns false and leaves the current theme, the stored key, the sheet and
        // the dark-palette flag as they were.
        QVERIFY(!themes.apply("blau"));
        QCOMPARE(themes.current(), QStringLiteral("dunkel"));
        QCOMPARE(stored_theme(), QStringLiteral("dunkel"));
        QCOMPARE(qApp->styleSheet(), sheet);
        QVERIFY(themes.syntax_uses_dark_palette());
    }

    void stored_unknown_key_applies_nothing()
    {
        ThemeManager& themes = ThemeManager::instance();
        QVERIFY(themes.apply("hell"));
        // The sheet is cleared so the test can tell whether load_saved applies anything at all.
        qApp->setStyleSheet(QString());
        store_theme("blau");
        // A stored key that is not in the table applies nothing: current keeps its last value, and
        // unlike a first start the stored value is not overwritten.
        themes.load_saved();
        QCOMPARE(themes.current(), QStringLiteral("hell"));
        QCOMPARE(qApp->styleSheet(), QString());
        QCOMPARE(stored_theme(), QStringLiteral("blau"));
    }

    void placeholder_and_missing_file()
    {
        QTemporaryDir dir;
        // The sheet holds two placeholders and a non-ASCII character in a comment, so the test
        // checks that every occurrence is replaced and that the file is read as UTF-8.
        QFile sheet(dir.filePath("light.qss"));
        QVERIFY(sheet.open(QIODevice::WriteOnly));
        sheet.write("QCheckBox::indicator:checked { image: url({{STYLES_DIR}}/a.svg); }\n"
                    "QLabel { background-image: url({{STYLES_DIR}}/b.png); } /* Ä */\n");
        sheet.close();
        ThemeManager::set_styles_dir(dir.path());
        ThemeManager& themes = ThemeManager::instance();

        QVERIFY(themes.apply("hell"));
        // The placeholder is replaced by the absolute form of the temporary folder.
        const QString folder = QDir(dir.path()).absolutePath();
        QCOMPARE(qApp->styleSheet(),
                 QString("QCheckBox::indicator:checked { image: url(%1/a.svg); }\n"
                         "QLabel { background-image: url(%1/b.png); } /* Ä */\n")
                     .arg(folder));

        // No "fancy.qss" in the folder: the default look, and the theme still counts as applied.
        QVERIFY(themes.apply("fancy"));
        // A missing file gives an empty sheet, yet apply still succeeds, the key becomes current
        // and stored, and the palette is still set from the table.
        QCOMPARE(qApp->styleSheet(), QString());
        QCOMPARE(themes.current(), QStringLiteral("fancy"));
        QCOMPARE(stored_theme(), QStringLiteral("fancy"));
#ifdef Q_OS_LINUX
        QCOMPARE(QApplication::palette().color(QPalette::Window), QColor("#FFF7ED"));
#endif
    }

    // Each row gives the input font, the expected family and the expected point size.
    void normalized_font_data()
    {
        QTest::addColumn<QFont>("font");
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("point_size");
        QFont pixel(QStringLiteral("DejaVu Sans"));
        pixel.setPixelSize(14);
        // The 14-pixel size is replaced by the default of 10 points rather than converted; the
        // test below shows a 20-pixel font given 13 comes out at 13.
        QTest::newRow("pixel size") << pixel << "DejaVu Sans" << 10;
        QFont arial(QStringLiteral("Arial"), 12);
        QTest::newRow("point size kept") << arial << "Arial" << 12;
        QFont nameless;
        nameless.setFamily(QString());
        nameless.setPointSize(9);
        // An empty family is replaced by DEFAULT_FONT_FAMILY while the point size of 9 stays.
        QTest::newRow("empty family") << nameless << DEFAULT_FONT_FAMILY << 9;
    }
    void normalized_font()
    {
        QFETCH(QFont, font);
        QFETCH(QString, family);
        QFETCH(int, point_size);
        const QFont before = font;
        const QFont result = ::normalized_font(font);
        QCOMPARE(result.family(), family);
        QCOMPARE(result.pointSize(), point_size);
        // The input font must be left unchanged.
        QCOMPARE(font, before);
        // A font that already has a family and a point size comes back equal to the input.
        if (font.pointSize() > 0 && !font.family().isEmpty())
            QCOMPARE(result, font);
    }

    void normalized_font_without_font()
    {
        // With no font at all, the result is the default family at 10 points.
        const QFont plain = ::normalized_font();
        QCOMPARE(plain.family(), DEFAULT_FONT_FAMILY);
        QCOMPARE(plain.pointSize(), 10);
        // With std::nullopt, the family and size passed in are used instead of the defaults.
        const QFont code = ::normalized_font(std::nullopt, QStringLiteral("Consolas"), 10);
        QCOMPARE(code.family(), QStringLiteral("Consolas"));
        QCOMPARE(code.pointSize(), 10);
        QFont pixel;
        pixel.setPixelSize(20);
        // A pixel-sized font takes the point size passed in, here 13.
        QCOMPARE(::normalized_font(pixel, QStringLiteral("Mono"), 13).pointSize(), 13);
    }

    void cleanupTestCase()
    {
        // Puts back the handler that was active before the run.
        qInstallMessageHandler(g_previous);
    }
};

QTEST_MAIN(TestThemeManager)
#include "test_theme_manager.moc"
