#pragma once
#include <QString>
#include <vector>

// One help page: the title shown in the tree and in search results, and the page
// itself, an HTML fragment that begins with a line break and one level-2 heading.
struct HelpTopic {
    QString id;
    QString title;
    QString content;
};

// One category of the help tree with its topics in display order.
struct HelpCategory {
    QString id;     // lower-case ASCII word, the host of a help link
    QString title;
    QString icon;   // one emoji
    std::vector<HelpTopic> topics;

    // The topic with this id, or nullptr.
    const HelpTopic* topic(const QString& topic_id) const;
};

// The three content modules, one category each.
extern const HelpCategory HELP_TOOL;
extern const HelpCategory HELP_LEARNING;
extern const HelpCategory HELP_REFERENCE;

// All categories in tree order (tool, learning content, reference). A function, so that
// the content modules are initialised before they are joined. Topic ids are unique
// across all categories.
const std::vector<HelpCategory>& HELP_TOPICS();
