#pragma once
#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "import/importer.h"
#include "database/background_job.h"
#include "import/import_worker.h"

class DatabaseManager;
class PathHistory;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTableWidget;
class QWidget;
struct ImportSpecSettings;


namespace import_detail {
// Called on the thread of a check for uncomputed formulas before it reads the file (tests
// hold a check here); empty in the program.
extern std::function<void(const StopFlag& stop)> formula_check_hook;
// Called on the thread that reads a chosen file's sheets or preview, before it reads (tests
// look at the thread); empty in the program.
extern std::function<void()> file_read_hook;
// The sheets the sheet choice offers at most, in workbook order; a note names the rest.
constexpr qsizetype MAX_OFFERED_SHEETS = 10000;
}  // namespace import_detail

// The modal four-step dialog of an import: (1) the file and its preview, (2) the file
// options, (3) the column types and the column choice, (4) the target table and the key;
// then the import runs on a worker thread with its own connection. Stored import
// specifications fill the steps in advance.
//
// One class over three files: import_wizard.cpp (steps, specifications, the import and
// its protocol), import_wizard_ui.cpp (widgets), import_wizard_preview.cpp (file and sheet
// choice, previews, the type table, warnings and the getters of the settings).
class ImportWizard : public QDialog {
    Q_OBJECT

public:
    ImportWizard(DatabaseManager& db, QWidget* parent = nullptr, PathHistory* path_history = nullptr);
    // A running import is stopped and waited for: the worker never outlives the wizard.
    ~ImportWizard() override;

    // --- steps, specifications, the import (import_wizard.cpp) ---
    int current_step() const { return _step; }
    bool import_running() const;
    // While an import runs: asks, then stops it and closes once it has ended.
    void reject() override;
    // The first rows as read from the file; none before a file was read or after a read error.
    const std::optional<Frame>& preview() const { return _preview; }

    // For tests only.
    struct TestHook {
        explicit TestHook(ImportWizard& wizard) : _wizard(wizard) {}
        // What a file chosen with "Durchsuchen …" brings, without the file dialog.
        void set_file(const QString& path) { _wizard._set_file(path); }
        // The settings as the import would take them.
        QString separator() const { return _wizard._get_separator(); }
        QString encoding() const { return _wizard._get_encoding(); }
        QString decimal_sep() const { return _wizard._get_decimal_sep(); }
        QString date_format() const { return _wizard._get_date_format(); }
        QStringList selected_columns() const { return _wizard._get_selected_columns(); }
        ColumnTypes column_types() const { return _wizard._get_column_types(); }

    private:
        ImportWizard& _wizard;
    };

signals:
    // After a successful import, once the protocol was closed, before the wizard closes.
    void import_completed(const QString& table);
    // A worker began an import (the wizard keeps it; the main window stops and waits for
    // it before it ends).
    void worker_started(import_detail::ImportWorker* worker);

private slots:
    // The buttons' work (import_wizard.cpp, import_wizard_preview.cpp).
    void _on_next();
    void _on_back();
    void _save_spec();
    void _load_spec();
    void _browse_file();
    // The worker's reports (import_wizard.cpp).
    void _on_import_progress(int stage, qint64 done, qint64 total);
    void _on_import_finished(const ImportResult& result);

private:
    void _set_header(const QString& title, const QString& subtitle);
    void _set_locked(bool locked);

    // --- steps, specifications, the import (import_wizard.cpp) ---
    void _show_step(int step);
    void _fill_step4();
    void _on_mode_changed();
    void _update_summary();
    void _start_import();
    std::optional<QString> _checked_new_table_name();
    ImportConfig _build_import_config(const QString& target, bool append, const QStringList& columns) const;
    QString _build_protocol(const ImportResult& result) const;
    // The settings of the steps as a stored specification.
    ImportSpecSettings _current_spec() const;
    void _apply_spec(const ImportSpecSettings& spec);

    // --- widgets (import_wizard_ui.cpp) ---
    void _build_ui();
    QWidget* _build_header();
    QWidget* _build_step_bar();
    QWidget* _build_page_file();
    QWidget* _build_page_options();
    QWidget* _build_sheet_row(QWidget* page);
    QGroupBox* _build_separator_group(QWidget* page);
    QGroupBox* _build_encoding_group(QWidget* page);
    QWidget* _build_page_types();
    QTableWidget* _build_type_table(QWidget* page);
    QGroupBox* _build_decimal_group(QWidget* page);
    QGroupBox* _build_date_group(QWidget* page);
    QWidget* _build_page_target();
    QGroupBox* _build_target_group(QWidget* page);
    QGroupBox* _build_key_group(QWidget* page);
    QHBoxLayout* _build_save_spec_row(QWidget* page);
    QWidget* _build_nav_bar();

    // --- file, sheets, previews, types and getters (import_wizard_preview.cpp) ---
    // What follows a chosen file: the field, the sheets (asking when several), page 2 and
    // the preview.
    void _set_file(const QString& path);
    void _detect_sheets_for_file(bool ask);
    void _choose_sheet(bool first_choice);
    void _update_step2_for_file_type();
    void _refresh_preview();
    void _maybe_warn_uncomputed_formulas();
    void _fill_preview_table();
    void _populate_type_table();
    bool _should_ignore_column_by_preview(qsizetype column) const;
    void _update_type_warnings();
    void _select_custom_date_format();
    void _on_type_tick_toggled(int row, bool checked);
    QString _get_separator() const;
    QString _get_encoding() const;
    QString _get_decimal_sep() const;
    QString _get_date_format() const;
    QStringList _get_selected_columns() const;
    ColumnTypes _get_column_types() const;
    QStringList _get_type_warnings() const;
    bool _is_excel_file() const;
    QString _file_path() const;
    // The ticked columns, or all preview columns while the type table has no rows.
    QStringList _columns_for_target() const;
    QCheckBox* _type_tick(int row) const;
    QComboBox* _type_combo(int row) const;

    DatabaseManager& _db;
    PathHistory* _path_history = nullptr;
    DataImporter _importer;

    // Preview of up to 20 rows and the guessed types of its columns.
    std::optional<Frame> _preview;
    ColumnTypes _detected_types;
    int _step = 1;

    // Workbooks.
    QStringList _sheet_names;
    std::optional<QString> _selected_sheet;
    bool _formula_warning_shown = false;
    bool _formula_checked = false;  // the sheet was looked at for such formulas
    // The look for such formulas walks the whole sheet: on threads of their own, stopped
    // when the file or sheet changes and joined when the wizard closes.
    std::vector<std::unique_ptr<BackgroundJob>> _formula_checks;
    void _stop_formula_checks();
    void _on_formula_check_done(const QString& path, const std::optional<QString>& sheet, bool uncomputed);

    // From a loaded specification, until used.
    std::optional<ColumnTypes> _pending_types;
    std::optional<QStringList> _pending_columns;
    std::optional<QString> _pending_pk_column;
    std::optional<QString> _pending_append_target;

    // The running or last import.
    std::unique_ptr<import_detail::ImportWorker> _worker;  // its one owner
    QString _import_target;
    ImportConfig _import_config;
    bool _closing = false;  // asked to stop: close when the worker has ended
    // While the question whether to stop is open, a result that arrives waits for the answer.
    bool _asking_cancel = false;
    std::optional<ImportResult> _deferred_result;

    // Header, step bar, pages, navigation.
    QLabel* _title_label = nullptr;
    QLabel* _subtitle_label = nullptr;
    std::vector<QLabel*> _step_labels;
    QStackedWidget* _pages = nullptr;
    QPushButton* _cancel_button = nullptr;
    QProgressBar* _busy_bar = nullptr;
    QPushButton* _back_button = nullptr;
    QPushButton* _next_button = nullptr;

    // Page 1.
    QLineEdit* _file_edit = nullptr;
    QPushButton* _browse_button = nullptr;
    QPushButton* _load_spec_button = nullptr;
    QTableWidget* _preview_table = nullptr;
    QLabel* _one_column_hint = nullptr;
    QLabel* _encoding_hint = nullptr;

    // Page 2.
    QLabel* _excel_note = nullptr;
    QWidget* _sheet_row = nullptr;
    QLabel* _sheet_label = nullptr;
    QPushButton* _sheet_button = nullptr;
    QGroupBox* _separator_group = nullptr;
    QButtonGroup* _separator_buttons = nullptr;
    std::vector<std::pair<QRadioButton*, QString>> _separator_choices;  // "Anderes:" has no value
    QRadioButton* _separator_other = nullptr;
    QLineEdit* _separator_other_edit = nullptr;
    QGroupBox* _encoding_group = nullptr;
    QComboBox* _encoding_combo = nullptr;
    QCheckBox* _header_check = nullptr;
    QTableWidget* _options_preview = nullptr;
    QLabel* _options_encoding_hint = nullptr;

    // Page 3.
    QTableWidget* _type_table = nullptr;
    QCheckBox* _check_ignored = nullptr;
    QLabel* _warning_label = nullptr;
    QButtonGroup* _decimal_buttons = nullptr;
    std::vector<std::pair<QRadioButton*, QString>> _decimal_choices;
    QComboBox* _date_combo = nullptr;
    QLineEdit* _date_custom_edit = nullptr;

    // Page 4.
    QRadioButton* _mode_new = nullptr;
    QLineEdit* _name_edit = nullptr;
    QRadioButton* _mode_append = nullptr;
    QComboBox* _append_combo = nullptr;
    QRadioButton* _pk_auto = nullptr;
    QRadioButton* _pk_existing = nullptr;
    QComboBox* _pk_combo = nullptr;
    QLabel* _summary_label = nullptr;
    QLabel* _save_spec_hint = nullptr;
    QPushButton* _save_spec_button = nullptr;
};

// The modal window with the import protocol: the summary, the protocol in a fixed font
// and "Schließen".
void _show_protocol_dialog(QWidget* parent, const QString& title, const QString& summary, const QString& protocol);
