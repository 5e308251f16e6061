#include "assistant/HelpCorpus.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace sayloom;

namespace {

QStringList ids(const QList<HelpCorpus::Topic> &topics)
{
    QStringList result;
    for (const HelpCorpus::Topic &topic : topics)
        result.append(topic.id);
    return result;
}

const HelpCorpus::Topic &topic(const QString &id)
{
    for (const HelpCorpus::Topic &candidate : HelpCorpus::topics()) {
        if (candidate.id == id)
            return candidate;
    }
    throw std::runtime_error("no such topic");
}

} // namespace

TEST(HelpCorpus, CorpusShape)
{
    const QList<HelpCorpus::Topic> &topics = HelpCorpus::topics();
    ASSERT_EQ(topics.size(), 49);
    EXPECT_EQ(topics.first().id, u"recognition"_s);
    EXPECT_EQ(topics.last().id, u"day-overview"_s);
    QSet<QString> seen;
    for (const HelpCorpus::Topic &entry : topics) {
        SCOPED_TRACE(entry.id.toStdString());
        EXPECT_FALSE(seen.contains(entry.id));
        seen.insert(entry.id);
        EXPECT_GE(entry.keywords.size(), 8);
        EXPECT_LE(entry.keywords.size(), 38);
        for (const QString &keyword : entry.keywords) {
            EXPECT_EQ(keyword, keyword.toLower()) << keyword.toStdString();
            EXPECT_FALSE(keyword.trimmed().isEmpty());
        }
        EXPECT_FALSE(entry.title.trimmed().isEmpty());
        EXPECT_GE(entry.body.size(), 470);
        EXPECT_LE(entry.body.size(), 5800);
        for (const QString &foreign : {u"Mac"_s, u"Finder"_s, u"⌘"_s, u"macOS"_s, u"Keychain"_s})
            EXPECT_FALSE(entry.body.contains(foreign) || entry.title.contains(foreign)) << foreign.toStdString();
    }
    // The keyword lists the help's readers rely on.
    EXPECT_EQ(topic(u"tasks"_s).keywords,
              (QStringList{u"задач"_s, u"мои дела"_s, u"жду от других"_s, u"доск"_s, u"канбан"_s, u"на разбор"_s,
                           u"предложенные задач"_s, u"action item"_s, u"поручен"_s}));
    EXPECT_EQ(topic(u"export-meeting"_s).keywords.size(), 14);
    EXPECT_EQ(topic(u"search-in-transcript"_s).keywords.size(), 14);
}

TEST(HelpCorpus, Search)
{
    const QList<HelpCorpus::Topic> found = HelpCorpus::search(u"Как экспортировать встречу в markdown?"_s, 3);
    ASSERT_FALSE(found.isEmpty());
    EXPECT_EQ(found.first().id, u"export-meeting"_s);
    EXPECT_EQ(HelpCorpus::score(found.first(), u"как экспортировать встречу в markdown?"_s), 2);
    EXPECT_LE(found.size(), 3);

    EXPECT_TRUE(HelpCorpus::search(u"   \n\t"_s, 3).isEmpty());
    EXPECT_TRUE(HelpCorpus::search(u"экспорт"_s, 0).isEmpty());
    EXPECT_TRUE(HelpCorpus::search(u"экспорт"_s, -1).isEmpty());
    EXPECT_TRUE(HelpCorpus::search(u"фывапролдж"_s, 3).isEmpty());
    // The query is lower-cased, not folded: "Экспорт" matches, "ё" is not "е".
    EXPECT_EQ(ids(HelpCorpus::search(u"ЭКСПОРТ"_s, 1)), QStringList{u"export-meeting"_s});
    // A keyword counts once however often it occurs.
    EXPECT_EQ(HelpCorpus::score(topic(u"tasks"_s), u"задачи задачи задачи"_s), 1);
}

TEST(HelpCorpus, TiesKeepCorpusOrder)
{
    // "канбан" (tasks) and "социальн" (social-graph) score 1 each; tasks comes first in the corpus.
    EXPECT_EQ(ids(HelpCorpus::search(u"социальная сеть и канбан"_s, 5)), (QStringList{u"tasks"_s, u"social-graph"_s}));
    EXPECT_EQ(ids(HelpCorpus::search(u"социальная сеть и канбан"_s, 1)), QStringList{u"tasks"_s});
    // A higher score comes first whatever the order.
    EXPECT_EQ(ids(HelpCorpus::search(u"канбан, граф общения"_s, 5)), (QStringList{u"social-graph"_s, u"tasks"_s}));
}

TEST(HelpCorpus, PromptSections)
{
    struct Case {
        QString question;
        QStringList titles;   // the section's topics, none for no section
    };
    const Case cases[] = {
        // One hit without a how-to marker: nothing; the same hit in a how-to question: the topic.
        {u"канбан"_s, {}},
        {u"как канбан"_s, {u"Куда делись задачи"_s}},
        {u"почему канбан"_s, {u"Куда делись задачи"_s}},
        {u"Каканбан"_s, {}},
        // Two hits need no marker; at most two topics.
        {u"экспорт в markdown"_s, {u"Выгрузить встречу в файл"_s}},
        {u"мои дела и доска, граф общения"_s, {u"Куда делись задачи"_s, u"Граф общения: кто с кем встречается"_s}},
        {u"бессмыслица"_s, {}},
        {u""_s, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.question.toStdString());
        const std::optional<QString> section = HelpCorpus::promptSection(c.question);
        ASSERT_EQ(section.has_value(), !c.titles.isEmpty());
        if (!section)
            continue;
        QStringList expected;
        for (const QString &title : c.titles) {
            for (const HelpCorpus::Topic &entry : HelpCorpus::topics()) {
                if (entry.title == title)
                    expected.append(u"## "_s + title + u'\n' + entry.body);
            }
        }
        EXPECT_EQ(*section, expected.join(u"\n\n"_s));
    }
}

TEST(HelpCorpus, HowToMarkers)
{
    const QStringList &markers = HelpCorpus::howToMarkers();
    EXPECT_EQ(markers.size(), 27);
    EXPECT_EQ(markers.first(), u"как "_s);
    EXPECT_EQ(markers.last(), u"подскажи как"_s);
}
