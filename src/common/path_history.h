#pragma once
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class QSettings;

// Folder options of the command line, fixed from start-up to the end of the run.
struct StartupPathConfig {
    std::optional<QString> work_dir;    // --work-dir: every dialog kind without its own option
    std::optional<QString> db_dir;      // --db-dir: kind "db"
    std::optional<QString> import_dir;  // --import-dir: kind "import"
    std::optional<QString> export_dir;  // --export-dir: kind "export"
    QStringList snippet_dirs;           // every --snippet-dir, in command-line order
};

// Expands %VAR%, a leading "~" / "~user", $VAR and ${VAR}; unset variables stay as
// written. An empty or missing value gives none.
std::optional<QString> expand_config_path(const std::optional<QString>& value);

// Result of splitting the command line.
struct StartupArgs {
    StartupPathConfig config;
    QStringList qt_args;     // program name, then every argument that is no folder option
    QList<int> qt_arg_index; // position of each qt_args entry in the input list
};

// A folder option that ends the argument list without its value.
struct StartupArgsError {
    QString option;   // the option as written
    QString message;  // ready to print
};

// Splits the full argument list (program name first) into the folder options and
// the arguments for the toolkit. Throws StartupArgsError on a missing value.
StartupArgs parse_startup_path_args(const QStringList& argv);

// Short usage text printed before a command-line error.
QString startup_usage_text(const QString& program);

// The dialog kinds with a command-line option of their own.
inline const QString DB_FOLDER = QStringLiteral("db");
inline const QString IMPORT_FOLDER = QStringLiteral("import");
inline const QString EXPORT_FOLDER = QStringLiteral("export");

// Start folders of file dialogs: command-line option, folder of this run, stored
// folder ("paths/last_{kind}_dir"), the caller's fallback, the home folder.
// Kinds: DB_FOLDER, IMPORT_FOLDER, EXPORT_FOLDER; any other text uses work_dir and its own key.
class PathHistory {
public:
    // `settings` must outlive this object; nullptr means nothing is stored.
    explicit PathHistory(QSettings* settings, StartupPathConfig config = {});

    QString start_dir(const QString& kind, const std::optional<QString>& fallback = std::nullopt) const;
    QString initial_path(const QString& kind, const QString& filename = QString(),
                         const std::optional<QString>& fallback = std::nullopt) const;
    void remember(const QString& kind, const QString& path);

    const StartupPathConfig& config() const { return _config; }

private:
    std::optional<QString> configured_dir(const QString& kind) const;

    QSettings* _settings;
    StartupPathConfig _config;
    std::vector<std::pair<QString, QString>> _run_dirs;  // kind -> folder of this run
};
