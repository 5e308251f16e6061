// Two installations with their own archives share one bare repository: a person named on the
// first is suggested for an unnamed voice on the second and applied; a revoke removes it.

#include "shareddirectory/SharedDirectoryExchange.h"

#include "ArchiveFixture.h"
#include "DirectoryFixtures.h"
#include "GitFixture.h"

#include "records/Meeting.h"
#include "records/Speaker.h"
#include "store/ModelContext.h"

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;

namespace {

const QString key = u"ABCD-EFGH-IJKL-MNOP-QRST-UVWX-YZ23-4567"_s;

class TwoInstallations : public GitFixture {
protected:
    ArchiveFixture first, second;
    QString bare = makeBare();
    SharedDirectoryExchange::Tools firstTools = SharedDirectoryExchange::Tools::make(bare, key, u"first"_s, path(u"first"_s));
    SharedDirectoryExchange::Tools secondTools =
        SharedDirectoryExchange::Tools::make(bare, key, u"second"_s, path(u"second"_s));

    // An unnamed voice speaking `seconds` in one meeting of the second archive.
    Meeting meetingWithUnnamedVoice(double seconds)
    {
        Speaker voice(QUuid::createUuid(), u"Собеседник 1"_s);
        second.context().insert(voice);
        MeetingBuilder builder(second, u"Планёрка"_s);
        for (double start = 0; start < seconds; start += 10)
            builder.line(start, std::min(start + 10, seconds), u"…"_s, voice, leaning(0.05, 2));
        return builder.build();
    }
};

} // namespace

TEST_F(TwoInstallations, PublishSuggestAcceptRevoke)
{
    Speaker anna = first.speaker(u"Анна Петрова"_s, {{axis(0), std::nullopt}, {leaning(0.2, 3), std::nullopt}});
    anna.setRole(u"инженер"_s);
    first.context().save();
    const auto people = SharedDirectoryStore::publishableSpeakers(first.context(), {});
    ASSERT_EQ(people.size(), 1);
    auto published = SharedDirectoryExchange::sync(firstTools, people, Date::now());
    EXPECT_TRUE(published.sent);
    ASSERT_EQ(published.records.size(), 1);
    // Opted out: not publishable.
    EXPECT_TRUE(SharedDirectoryStore::publishableSpeakers(first.context(), {SharedDirectory::recordText(anna.id())}).isEmpty());

    const Meeting meeting = meetingWithUnnamedVoice(40);
    second.context().save();
    const auto received = SharedDirectoryExchange::sync(secondTools, {}, Date::now());
    ASSERT_EQ(received.records.size(), 1);
    EXPECT_EQ(received.records[0].aliases[0].label, u"Анна Петрова"_s);
    EXPECT_EQ(received.records[0].role, u"инженер"_s);

    const auto queries = SharedSuggestions::queries(meeting);
    ASSERT_EQ(queries.size(), 1);
    const auto suggestions =
        SharedSuggestions::match(queries, received.records, SharedSuggestions::threshold, SharedSuggestions::margin);
    ASSERT_EQ(suggestions.size(), 1);
    EXPECT_EQ(suggestions[0].name, u"Анна Петрова"_s);

    int snapshots = 0;
    // A blank or placeholder name is refused before any snapshot.
    EXPECT_FALSE(SharedDirectoryExchange::accept(suggestions[0], u"  "_s, received.records, second.context(),
                                                 [&] { ++snapshots; }));
    EXPECT_FALSE(SharedDirectoryExchange::accept(suggestions[0], u"Собеседник 4"_s, received.records, second.context(),
                                                 [&] { ++snapshots; }));
    EXPECT_EQ(snapshots, 0);
    const std::optional<Speaker> named =
        SharedDirectoryExchange::accept(suggestions[0], std::nullopt, received.records, second.context(), [&] { ++snapshots; });
    ASSERT_TRUE(named);
    EXPECT_EQ(snapshots, 1);
    EXPECT_EQ(named->name(), u"Анна Петрова"_s);
    EXPECT_TRUE(named->isNamed());
    EXPECT_EQ(named->voiceprintVectors().size(), 2);
    EXPECT_TRUE(SharedSuggestions::queries(meeting).isEmpty());

    // The second installation publishes its named person back: the received prints are not sent again.
    const auto secondPeople = SharedDirectoryStore::publishableSpeakers(second.context(), {});
    const auto both = SharedDirectoryExchange::sync(secondTools, secondPeople, Date::now());
    ASSERT_EQ(both.records.size(), 1);
    EXPECT_EQ(both.records[0].contributorIDs(), QSet<QString>{u"first"_s});

    SharedDirectoryExchange::revoke(firstTools);
    const auto afterRevoke = SharedDirectoryExchange::sync(secondTools, {}, Date::now());
    EXPECT_TRUE(afterRevoke.records.isEmpty());
}

TEST_F(TwoInstallations, AnotherKeyIsListedAsUnreadable)
{
    first.speaker(u"Анна Петрова"_s, {{axis(0), std::nullopt}});
    first.context().save();
    SharedDirectoryExchange::sync(firstTools, SharedDirectoryStore::publishableSpeakers(first.context(), {}), Date::now());
    const auto otherKey = SharedDirectoryExchange::Tools::make(bare, u"BBCD-EFGH-IJKL-MNOP-QRST-UVWX-YZ23-4567"_s,
                                                               u"second"_s, path(u"second"_s));
    const auto outcome = SharedDirectoryExchange::sync(otherKey, {}, Date::now());
    EXPECT_TRUE(outcome.records.isEmpty());
    EXPECT_EQ(outcome.unreadable, QStringList{u"first: Не удалось расшифровать каталог: ключ команды не подходит."_s});
}

TEST_F(TwoInstallations, ShortSpeechGivesNoQuery)
{
    const Meeting shortMeeting = meetingWithUnnamedVoice(29.9);
    const Meeting enough = meetingWithUnnamedVoice(30.0);
    second.context().save();
    EXPECT_TRUE(SharedSuggestions::queries(shortMeeting).isEmpty());
    EXPECT_EQ(SharedSuggestions::queries(enough).size(), 1);
}
