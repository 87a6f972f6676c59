/*
 * Splits the command line into folder options and chooses the start folders of file dialogs.
 * parse_startup_path_args takes out each argument that names a folder option exactly or by a
 * unique prefix, takes its value after "=" or from the next argument, and passes every other
 * argument on with its position. Each value then goes through expand_config_path: first %VAR%,
 * then "~", then $VAR and ${VAR}. PathHistory::start_dir tries the option, this run's folder, the
 * stored setting and the caller's fallback in turn, and takes the first one that usable_dir
 * accepts. remember() updates both the run list and the settings.
 */
#include "common/path_history.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <array>
#include <functional>

#ifdef Q_OS_UNIX
#include <pwd.h>
#endif

namespace {

std::optional<QString> env_value(const QString& name)
{
    // qEnvironmentVariableIsSet tells an empty variable from an unset one, so "$X" with X set to
    // "" becomes empty instead of staying as written.
    if (name.isEmpty() || !qEnvironmentVariableIsSet(name.toLocal8Bit().constData())) return std::nullopt;
    return qEnvironmentVariable(name.toLocal8Bit().constData());
}

// Replaces every match of `re` whose variable (capture `group`) is set; leaves the rest.
QString replace_vars(const QString& text, const QRegularExpression& re,
                     const std::function<QString(const QRegularExpressionMatch&)>& name_of)
{
    QString out;
    qsizetype last = 0;
    auto it = re.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // Copies the text between the previous match and this one; `last` then moves past the
        // match, and the tail after the final match is added below.
        out += QStringView(text).mid(last, m.capturedStart() - last);
        if (const auto value = env_value(name_of(m)))
            out += *value;
        else
            out += m.captured(0);
        last = m.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out;
}

bool is_separator(QChar c)
{
#ifdef Q_OS_WIN
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
#else
    return c == QLatin1Char('/');
#endif
}

std::optional<QString> user_home(const QString& user)
{
    if (user.isEmpty()) {
        // Plain "~" means the own home: HOME when it is set and not empty, else Qt's home path.
        if (const auto home = env_value(QStringLiteral("HOME")); home && !home->isEmpty()) return home;
        return QDir::homePath();
    }
#ifdef Q_OS_UNIX
    // An unknown user gives none, and expand_user then leaves "~name" unchanged.
    if (const passwd* pw = ::getpwnam(user.toLocal8Bit().constData()); pw && pw->pw_dir)
        return QString::fromLocal8Bit(pw->pw_dir);
    return std::nullopt;
#else
    // Other users' folders sit beside the own home folder.
    return QFileInfo(QDir::homePath()).dir().filePath(user);
#endif
}

QString expand_user(const QString& text)
{
    if (!text.startsWith(QLatin1Char('~'))) return text;
    // `end` stops at the first separator, so "~bob/x" gives the user "bob" and end 4.
    qsizetype end = 1;
    while (end < text.size() && !is_separator(text.at(end))) ++end;
    const auto home = user_home(text.mid(1, end - 1));
    if (!home) return text;
    QString result = *home;
    // "~/" with a home of "/" must not give "//".
    if (result.size() > 1 && end < text.size() && is_separator(result.back())) result.chop(1);
    return result + text.mid(end);
}

struct OptionSpec {
    const char* name;
    // The member pointer lets a single loop store each parsed option in its own field.
    std::optional<QString> StartupPathConfig::*field;  // nullptr: --snippet-dir
};

// parse_startup_path_args indexes `raw` by position in this array, so the two orders stay aligned.
constexpr std::array<OptionSpec, 5> kOptions{{
    {"--work-dir", &StartupPathConfig::work_dir},
    {"--db-dir", &StartupPathConfig::db_dir},
    {"--import-dir", &StartupPathConfig::import_dir},
    {"--export-dir", &StartupPathConfig::export_dir},
    {"--snippet-dir", nullptr},
}};

// The option that `name` names or unambiguously begins; nullptr for none.
const OptionSpec* match_option(const QString& name)
{
    // "--" and single-dash arguments match nothing and pass through to the toolkit.
    if (name.size() < 3 || !name.startsWith(QLatin1String("--"))) return nullptr;
    const OptionSpec* found = nullptr;
    for (const OptionSpec& o : kOptions) {
        const QLatin1String full(o.name);
        if (name == full) return &o;
        // A prefix is taken only when it begins exactly one option: "--imp" gives --import-dir,
        // and a second prefix match returns nullptr.
        if (full.startsWith(name)) {
            if (found) return nullptr;
            found = &o;
        }
    }
    return found;
}

bool looks_like_option(const QString& arg)
{
    // A lone "-" is not an option, so "--db-dir -" takes "-" as the folder.
    return arg.size() > 1 && arg.startsWith(QLatin1Char('-'));
}

QString without_trailing_separators(QString path)
{
    while (path.size() > 1 && is_separator(path.back())) path.chop(1);
    return path;
}

// An existing folder itself, an existing file's folder, else the parent folder when
// that exists; none otherwise.
std::optional<QString> usable_dir(const QString& candidate)
{
    if (candidate.isEmpty()) return std::nullopt;
    const QString path = without_trailing_separators(candidate);
    const QFileInfo info(path);
    if (info.isDir()) return path;
    if (info.exists()) return info.path();
    // A missing file in an existing folder gives that folder: "/a/b/new.db" gives "/a/b" when
    // "/a/b" exists.
    const QString parent = info.path();
    if (QFileInfo(parent).isDir()) return parent;
    return std::nullopt;
}

QString settings_key(const QString& kind)
{
    // For example, kind "db" gives "paths/last_db_dir".
    return QStringLiteral("paths/last_%1_dir").arg(kind);
}

}  // namespace

std::optional<QString> expand_config_path(const std::optional<QString>& value)
{
    if (!value || value->isEmpty()) return std::nullopt;
    static const QRegularExpression percent(QStringLiteral("%([^%]+)%"));
    static const QRegularExpression dollar(QStringLiteral("\\$([A-Za-z0-9_]+|\\{[^}]*\\})"));
    // Because %VAR% is expanded first, a variable whose value begins with "~" is expanded further.
    QString text = replace_vars(*value, percent, [](const QRegularExpressionMatch& m) { return m.captured(1); });
    text = expand_user(text);
    text = replace_vars(text, dollar, [](const QRegularExpressionMatch& m) {
        QString name = m.captured(1);
        // "${HOME}" captures "{HOME}", which gives "HOME". "${}" gives an empty name, which
        // env_value rejects, so it stays as written.
        if (name.startsWith(QLatin1Char('{'))) name = name.mid(1, name.size() - 2);
        return name;
    });
    // For example, "%X%" with X set to empty ends here as none.
    if (text.isEmpty()) return std::nullopt;
    return text;
}

StartupArgs parse_startup_path_args(const QStringList& argv)
{
    StartupArgs result;
    if (argv.isEmpty()) return result;
    // The program name always comes first, at index 0.
    result.qt_args << argv.front();
    result.qt_arg_index << 0;

    std::array<std::optional<QString>, kOptions.size()> raw;
    QStringList snippets;
    for (qsizetype i = 1; i < argv.size(); ++i) {
        const QString& arg = argv.at(i);
        // The split is at the first "=". "--db-dir=" gives an empty value, which expansion turns
        // into none.
        const qsizetype eq = arg.indexOf(QLatin1Char('='));
        const QString name = eq < 0 ? arg : arg.left(eq);
        const OptionSpec* opt = match_option(name);
        if (!opt) {
            result.qt_args << arg;
            result.qt_arg_index << static_cast<int>(i);
            continue;
        }
        QString value;
        if (eq >= 0) {
            value = arg.mid(eq + 1);
        } else if (i + 1 < argv.size() && !looks_like_option(argv.at(i + 1))) {
            value = argv.at(++i);
        } else {
            // Reached when a folder option comes last or is followed by something that looks like
            // an option.
            throw StartupArgsError{
                QLatin1String(opt->name),
                QStringLiteral("Zur Option %1 fehlt der Ordner.").arg(QLatin1String(opt->name))};
        }
        // A repeated option overwrites its slot, so the last one wins; every --snippet-dir is
        // kept.
        if (opt->field)
            raw[static_cast<size_t>(opt - kOptions.data())] = value;
        else
            snippets << value;
    }

    // Expansion runs after the whole list, so an option that was never given sets its field to
    // none.
    for (size_t k = 0; k < kOptions.size(); ++k)
        if (kOptions[k].field) result.config.*(kOptions[k].field) = expand_config_path(raw[k]);
    for (const QString& s : std::as_const(snippets))
        if (const auto dir = expand_config_path(s)) result.config.snippet_dirs << *dir;
    return result;
}

QString startup_usage_text(const QString& program)
{
    return QStringLiteral("Aufruf: %1 [--work-dir ORDNER] [--db-dir ORDNER] [--import-dir ORDNER]\n"
                          "       [--export-dir ORDNER] [--snippet-dir ORDNER ...] [Qt-Optionen]\n")
        .arg(program.isEmpty() ? QStringLiteral("kalvento") : QFileInfo(program).fileName());
}

PathHistory::PathHistory(QSettings* settings, StartupPathConfig config)
    : _settings(settings), _config(std::move(config))
{
}

std::optional<QString> PathHistory::configured_dir(const QString& kind) const
{
    const std::optional<QString>* own = nullptr;
    // Any other kind leaves `own` null and uses work_dir, which may itself be none.
    if (kind == DB_FOLDER)
        own = &_config.db_dir;
    else if (kind == IMPORT_FOLDER)
        own = &_config.import_dir;
    else if (kind == EXPORT_FOLDER)
        own = &_config.export_dir;
    if (own && *own && !(*own)->isEmpty()) return **own;
    return _config.work_dir;
}

QString PathHistory::start_dir(const QString& kind, const std::optional<QString>& fallback) const
{
    std::vector<std::optional<QString>> candidates;
    candidates.push_back(configured_dir(kind));
    // remember() keeps at most one entry per kind, so this adds at most one candidate.
    for (const auto& [k, dir] : _run_dirs)
        if (k == kind) candidates.emplace_back(dir);
    // The stored folder is read only while the settings report no error.
    if (_settings && _settings->status() == QSettings::NoError) {
        const QVariant stored = _settings->value(settings_key(kind));
        if (stored.isValid()) candidates.emplace_back(stored.toString());
    }
    candidates.push_back(fallback);
    // The first usable candidate wins: if the configured folder is gone, the folder of this run is
    // next.
    for (const auto& c : candidates)
        if (c)
            if (const auto dir = usable_dir(*c)) return *dir;
    return QDir::homePath();
}

QString PathHistory::initial_path(const QString& kind, const QString& filename,
                                  const std::optional<QString>& fallback) const
{
    const QString dir = start_dir(kind, fallback);
    if (filename.isEmpty()) return dir;
    return QDir(dir).filePath(filename);
}

void PathHistory::remember(const QString& kind, const QString& path)
{
    const auto dir = usable_dir(path);
    if (!dir) return;
    // The folder is stored in absolute form, so a relative path still points to the same place
    // later.
    const QString folder = QFileInfo(*dir).absoluteFilePath();
    bool found = false;
    for (auto& [k, d] : _run_dirs)
        if (k == kind) {
            d = folder;
            found = true;
        }
    if (!found) _run_dirs.emplace_back(kind, folder);
    if (!_settings) return;
    // sync writes the change to storage at once.
    _settings->setValue(settings_key(kind), folder);
    _settings->sync();
}
