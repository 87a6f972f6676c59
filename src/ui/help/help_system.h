#pragma once
#include <QDialog>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

class QLineEdit;
class QPushButton;
class QSplitter;
class QTextBrowser;
class QTreeWidget;
class QTreeWidgetItem;
class QUrl;
class QWidget;

// One page of the help window's history: a topic of a category, or the result page of a
// full search (its search text; category and topic empty).
struct HelpPage {
    QString category;
    QString topic;
    QString search;
    bool operator==(const HelpPage&) const = default;
};

// The help window: topic tree, page browser, search, back/forward history and
// links of the form help://category/topic. Not modal; it reads no files, stores no
// settings and follows no link that is not a help link.
class HelpDialog : public QDialog {
    Q_OBJECT

public:
    using AboutCallback = std::function<void()>;

    // Opens `initial_topic`, or "start" when none is given. An id that no category
    // holds leaves the page empty.
    explicit HelpDialog(const std::optional<QString>& initial_topic = std::nullopt, QWidget* parent = nullptr,
                        AboutCallback about_callback = {});

    QLineEdit* search_field() const { return _search; }
    QTreeWidget* tree() const { return _tree; }
    QTextBrowser* browser() const { return _browser; }
    QPushButton* back_button() const { return _btn_back; }
    QPushButton* forward_button() const { return _btn_forward; }
    const std::vector<HelpPage>& history() const { return _history; }
    int history_index() const { return _history_index; }

    // For tests only: reaches what no widget of the window gives.
    struct TestHook {
        explicit TestHook(HelpDialog& dialog) : _dialog(dialog) {}
        void open_topic(const QString& topic_id) { _dialog._open_topic(topic_id); }
        // The history steps also where their buttons are disabled.
        void go_back() { _dialog._go_back(); }
        void go_forward() { _dialog._go_forward(); }

    private:
        HelpDialog& _dialog;
    };

private slots:
    void _go_back();
    void _go_forward();
    void _filter_tree(const QString& text);
    void _run_full_search();
    void _on_link_clicked(const QUrl& url);

private:
    void _populate_tree();
    // Shows a topic of a category; nothing when the category has no such topic.
    void _show_topic_at(const QString& category, const QString& topic, bool add_history);
    void _show_topic(const QString& category, const QString& topic) { _show_topic_at(category, topic, true); }
    // Shows the topic of the first category that holds the id and selects it in the tree.
    void _open_topic(const QString& topic_id);
    void _select_tree_item(const QString& category, const QString& topic);
    void _push_history(const HelpPage& page);
    // The result page of a full search for a lower-cased, trimmed text.
    void _show_search_page(const QString& needle);

    void _build_ui();
    // The search line above the pages.
    QWidget* _build_search_bar();
    // The topic tree beside the page.
    QSplitter* _build_contents();
    // History buttons, "Über Kalvento…" and "Schließen".
    QWidget* _build_footer();
    void _update_history_buttons();
    void _step_history(int delta);

    std::vector<HelpPage> _history;
    int _history_index = -1;
    AboutCallback _about_callback;

    QLineEdit* _search = nullptr;
    QTreeWidget* _tree = nullptr;
    QTextBrowser* _browser = nullptr;
    QSplitter* _splitter = nullptr;
    QPushButton* _btn_back = nullptr;
    QPushButton* _btn_forward = nullptr;
};

// Builds a new help window on `topic_id` (the default topic when none), shows it without
// modality, raises and activates it and returns it. Every call opens a new window; it
// deletes itself when closed.
HelpDialog* show_help(const std::optional<QString>& topic_id = std::nullopt, QWidget* parent = nullptr,
                      HelpDialog::AboutCallback about_callback = {});
