/*
 * Finds a category's topic by id with a linear scan, and joins the three content modules into one
 * list built on first call.
 */
#include "help/help_content.h"

const HelpTopic* HelpCategory::topic(const QString& topic_id) const
{
    for (const HelpTopic& t : topics)
        if (t.id == topic_id) return &t;
    return nullptr;
}

const std::vector<HelpCategory>& HELP_TOPICS()
{
    static const std::vector<HelpCategory> topics = {HELP_TOOL, HELP_LEARNING, HELP_REFERENCE};
    return topics;
}
