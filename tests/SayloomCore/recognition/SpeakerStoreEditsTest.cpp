#include "SpeakerStoreSupport.h"

#include "recognition/SpeakerStore.h"
#include "storage/StoreHealth.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace sayloom;
using namespace sayloom::testing;

namespace {

QList<Voiceprint> printsOf(int first, int count)
{
    QList<Voiceprint> prints;
    for (int i = 0; i < count; ++i)
        prints.append({voice(first + i), QUuid::createUuid()});
    return prints;
}

QStringList participantNames(const Meeting &meeting)
{
    QStringList names;
    for (const Speaker &speaker : meeting.participantSpeakers())
        names.append(speaker.name());
    return names;
}

QStringList linesBySpeaker(const Meeting &meeting)
{
    QStringList lines;
    for (const Utterance &line : SpeakerStore::liveUtterances(meeting))
        lines.append(line.text() + u'@' + (line.speaker() ? line.speaker()->name() : u"—"_s));
    lines.sort();
    return lines;
}

} // namespace

TEST(SpeakerStoreMerge, TargetKeepsItsTwoNewestPrintsThenTheSources)
{
    ArchiveFixture archive;
    const QList<Voiceprint> targetPrints = printsOf(0, 4);
    const QList<Voiceprint> sourcePrints = printsOf(10, 4);
    Speaker target = addVoice(archive, u"Собеседник 2"_s);
    target.setVoiceprints(targetPrints);
    Speaker source = archive.speaker(u"Анна"_s, sourcePrints);
    Meeting meeting = MeetingBuilder(archive, u"Встреча"_s).line(0, 1, u"раз"_s, source).line(1, 2, u"два"_s, target).build();
    archive.context().save();

    SpeakerStore::merge(source, source, archive.context());
    EXPECT_FALSE(source.isDeleted());

    SpeakerStore::merge(source, target, archive.context());
    archive.context().save();
    EXPECT_EQ(target.voiceprints(), (QList<Voiceprint>{targetPrints[2], targetPrints[3]} + sourcePrints));
    EXPECT_TRUE(target.isNamed());
    EXPECT_EQ(target.name(), u"Собеседник 2"_s);
    EXPECT_EQ(participantNames(meeting), QStringList{u"Собеседник 2"_s});
    EXPECT_FALSE(fetchById<Speaker>(archive.context(), source.id()));

    // The owner merged into another speaker makes it the owner.
    Speaker owner = SpeakerStore::ensureLocalUser(archive.context());
    SpeakerStore::merge(owner, target, archive.context());
    EXPECT_TRUE(target.isLocalUser());
}

struct MoveCase {
    const char *name;
    bool wholeVoice;
    bool printFollowsVoice;
    bool personLearns;
    bool voiceRemains;
};

TEST(SpeakerStoreMoves, PrintsFollowTheVoiceThatStillSpeaks)
{
    const MoveCase cases[] = {
        {"whole voice with its print", true, true, true, false},
        {"whole voice, print does not follow", true, false, false, false},
        {"part of the voice", false, true, false, true},
    };
    for (const MoveCase &c : cases) {
        SCOPED_TRACE(c.name);
        ArchiveFixture archive;
        Speaker person = archive.speaker(u"Анна"_s, {{voice(9), QUuid::createUuid()}});
        Speaker unnamed = addVoice(archive);
        Meeting meeting = MeetingBuilder(archive, u"Встреча"_s).build();
        const Utterance first = addLine(meeting, 0, 4, unnamed, voice(1), 0.1f);
        const Utterance second = addLine(meeting, 4, 8, unnamed, voice(2));
        unnamed.setVoiceprints({{voice(3), meeting.id()}});
        archive.context().save();

        QList<QUuid> ids{first.id()};
        if (c.wholeVoice)
            ids.append(second.id());
        SpeakerStore::moveUtterances(ids, person, meeting, archive.context(), c.printFollowsVoice);
        archive.context().save();

        EXPECT_FALSE(first.recognitionDistance());
        EXPECT_EQ(person.hasVoiceprint(meeting.id()), c.personLearns);
        EXPECT_EQ(person.voiceprints().size(), c.personLearns ? 2 : 1);
        const bool remains = fetchById<Speaker>(archive.context(), unnamed.id()).has_value();
        EXPECT_EQ(remains, c.voiceRemains);
        if (c.voiceRemains) {
            // The voice's print of the meeting is relearned from the 4 s it keeps.
            ASSERT_TRUE(unnamed.hasVoiceprint(meeting.id()));
            EXPECT_EQ(unnamed.voiceprints().first().embedding, voice(2));
            EXPECT_EQ(participantNames(meeting), (QStringList{u"Анна"_s, u"Собеседник"_s}));
        } else {
            EXPECT_EQ(participantNames(meeting), QStringList{u"Анна"_s});
        }
    }
}

TEST(SpeakerStoreMoves, UnassignedLinesAndForeignIdsTouchNoPrints)
{
    ArchiveFixture archive;
    Speaker person = archive.speaker(u"Анна"_s);
    Meeting meeting = MeetingBuilder(archive, u"Встреча"_s).build();
    const Utterance loose = addLine(meeting, 0, 30, std::nullopt, voice(1), 0.2f);
    archive.context().save();

    SpeakerStore::moveUtterances({QUuid::createUuid()}, person, meeting, archive.context(), true);
    EXPECT_FALSE(archive.context().hasChanges());

    SpeakerStore::moveUtterances({loose.id()}, person, meeting, archive.context(), true);
    EXPECT_EQ(loose.speaker()->id(), person.id());
    EXPECT_FALSE(loose.recognitionDistance());
    EXPECT_TRUE(person.voiceprints().isEmpty());
    EXPECT_TRUE(meeting.participantSpeakers().isEmpty());   // participants were not refreshed
}

TEST(SpeakerStoreDeletions, ParticipantLeavesOnlyThisMeeting)
{
    ArchiveFixture archive;
    Speaker anna = archive.speaker(u"Анна"_s);
    Speaker voiceOnly = addVoice(archive);
    Meeting here = MeetingBuilder(archive, u"Здесь"_s).line(0, 1, u"раз"_s, anna).line(1, 2, u"два"_s, voiceOnly).build();
    Meeting there = MeetingBuilder(archive, u"Там"_s).line(0, 1, u"три"_s, anna).build();
    anna.setVoiceprints({{voice(1), here.id()}, {voice(2), there.id()}});
    archive.context().save();

    SpeakerStore::deleteParticipant(anna, here, archive.context());
    archive.context().save();
    EXPECT_EQ(printSources(anna), QList<std::optional<QUuid>>{there.id()});
    EXPECT_EQ(linesBySpeaker(here), QStringList{u"два@Собеседник"_s});
    EXPECT_TRUE(fetchById<Speaker>(archive.context(), anna.id()));

    SpeakerStore::deleteParticipant(voiceOnly, here, archive.context());
    archive.context().save();
    EXPECT_FALSE(fetchById<Speaker>(archive.context(), voiceOnly.id()));
    EXPECT_TRUE(linesBySpeaker(here).isEmpty());
}

TEST(SpeakerStoreDeletions, ChosenLinesOfASpeakerWhoKeepsOthersLeaveItsPrints)
{
    ArchiveFixture archive;
    Speaker anna = archive.speaker(u"Анна"_s);
    Speaker boris = archive.speaker(u"Борис"_s);
    Meeting meeting = MeetingBuilder(archive, u"Встреча"_s).build();
    const Utterance a1 = addLine(meeting, 0, 1, anna, {}, std::nullopt, u"а1"_s);
    addLine(meeting, 1, 2, anna, {}, std::nullopt, u"а2"_s);
    const Utterance b1 = addLine(meeting, 2, 3, boris, {}, std::nullopt, u"б1"_s);
    anna.setVoiceprints({{voice(1), meeting.id()}});
    boris.setVoiceprints({{voice(2), meeting.id()}, {voice(3), QUuid::createUuid()}});
    archive.context().save();

    SpeakerStore::deleteUtterances({a1.id(), b1.id()}, meeting, archive.context());
    archive.context().save();
    EXPECT_EQ(linesBySpeaker(meeting), QStringList{u"а2@Анна"_s});
    EXPECT_TRUE(anna.hasVoiceprint(meeting.id()));
    EXPECT_FALSE(boris.hasVoiceprint(meeting.id()));
    EXPECT_TRUE(fetchById<Speaker>(archive.context(), boris.id()));   // named with a print: kept
}

TEST(SpeakerStoreDeletions, AFailedSaveIsReportedAndTheChangesStay)
{
    ArchiveFixture archive;
    StoreHealth::shared().reset();
    Speaker voiceOnly = addVoice(archive);
    Meeting meeting = MeetingBuilder(archive, u"Встреча"_s).line(0, 1, u"раз"_s, voiceOnly).build();
    archive.context().save();
    ASSERT_TRUE(archive.runSql(u"CREATE TRIGGER refuse BEFORE DELETE ON ZUTTERANCE BEGIN SELECT RAISE(ABORT, 'нет'); END"_s));

    SpeakerStore::deleteParticipant(voiceOnly, meeting, archive.context());
    EXPECT_TRUE(StoreHealth::shared().failure().has_value());
    EXPECT_TRUE(archive.context().hasChanges());
    EXPECT_TRUE(SpeakerStore::liveUtterances(meeting).isEmpty());
    StoreHealth::shared().reset();
}

struct SplitCase {
    const char *name;
    QString text;
    QList<qsizetype> cuts;
    int speakers;
    QStringList expected;   // "text@speaker" of the pieces, sorted; empty = refused
};

TEST(SpeakerStoreLineSplits, CutsCountUserPerceivedCharacters)
{
    const QString accented = u"Е\u0301сли да — \U0001F44D\U0001F3FD нет"_s;   // a combining mark and a toned emoji
    const SplitCase cases[] = {
        {"blank middle", u"Привет   мир"_s, {6, 9}, 3, {u"Привет@А"_s, u"мир@В"_s}},
        {"blank head", u"   хвост"_s, {3}, 2, {u"хвост@Б"_s}},
        {"marks and emoji", accented, {10, 12}, 3, {u"Е\u0301сли да —@А"_s, u"нет@В"_s, u"\U0001F44D\U0001F3FD@Б"_s}},
        {"one cut, one speaker", u"Привет мир"_s, {6}, 1, {}},
        {"equal cuts", u"Привет мир"_s, {5, 5}, 3, {}},
        {"falling cuts", u"Привет мир"_s, {7, 3}, 3, {}},
        {"cut at 0", u"Привет мир"_s, {0}, 2, {}},
        {"cut at the end", u"Привет мир"_s, {10}, 2, {}},
        {"cut past the marks' code units", accented, {15}, 2, {}},
    };
    for (const SplitCase &c : cases) {
        SCOPED_TRACE(c.name);
        ArchiveFixture archive;
        const QList<Speaker> all{archive.speaker(u"А"_s), archive.speaker(u"Б"_s), archive.speaker(u"В"_s)};
        Meeting meeting = MeetingBuilder(archive, u"Встреча"_s).build();
        const Utterance line = addLine(meeting, 0, 10, all[0], {}, std::nullopt, c.text);
        archive.context().save();
        SpeakerStore::splitUtterance(line.id(), c.cuts, all.mid(0, c.speakers), meeting, archive.context());
        if (c.expected.isEmpty()) {
            EXPECT_FALSE(archive.context().hasChanges());
            continue;
        }
        EXPECT_EQ(linesBySpeaker(meeting), c.expected);
    }
}

TEST(SpeakerStoreLineSplits, TimesFollowTheCutsAndCorrectedTextBecomesPlain)
{
    ArchiveFixture archive;
    Speaker anna = archive.speaker(u"Анна"_s);
    Speaker boris = archive.speaker(u"Борис"_s);
    Meeting meeting = MeetingBuilder(archive, u"Встреча"_s).build();
    QString text = QString(24, u'а') + u' ' + QString(75, u'б');   // 100 characters
    Utterance line = addLine(meeting, 10, 20, anna, voice(1), 0.1f, u"исходный текст"_s);
    line.setCorrectedText(text);
    const std::optional<Utterance> tail = SpeakerStore::splitLine(line.id(), 25, boris, meeting, archive.context());
    ASSERT_TRUE(tail);
    EXPECT_EQ(line.start(), 10);
    EXPECT_EQ(line.end(), 12.5);
    EXPECT_EQ(tail->start(), 12.5);
    EXPECT_EQ(tail->end(), 20);
    EXPECT_EQ(line.text(), QString(24, u'а'));
    EXPECT_FALSE(line.correctedText());
    EXPECT_FALSE(line.embedding());
    EXPECT_FALSE(line.recognitionDistance());
    EXPECT_EQ(tail->text(), QString(75, u'б'));
    EXPECT_EQ(participantNames(meeting), (QStringList{u"Анна"_s, u"Борис"_s}));

    Utterance still = addLine(meeting, 30, 30, anna, {}, std::nullopt, u"раз два"_s);
    const std::optional<Utterance> piece = SpeakerStore::splitLine(still.id(), 3, boris, meeting, archive.context());
    ASSERT_TRUE(piece);
    EXPECT_EQ(piece->start(), 30);
    EXPECT_EQ(piece->end(), 30);
}

TEST(SpeakerStoreLineSplits, PieceSpeakersRelearnTheirPrintOfTheMeeting)
{
    ArchiveFixture archive;
    Speaker anna = archive.speaker(u"Анна"_s);
    Speaker boris = archive.speaker(u"Борис"_s);
    Speaker vera = archive.speaker(u"Вера"_s);
    Meeting meeting = MeetingBuilder(archive, u"Встреча"_s).build();
    addLine(meeting, 0, 25, boris, voice(2));        // 25 s unattributed: a print is learned
    addLine(meeting, 30, 60, vera, voice(3), 0.1f);  // attributed only: no print
    const Utterance line = addLine(meeting, 60, 70, anna, voice(1), std::nullopt, u"раз два три"_s);
    anna.setVoiceprints({{voice(5), meeting.id()}});
    SpeakerStore::splitUtterance(line.id(), {4, 8}, {boris, vera, boris}, meeting, archive.context());
    EXPECT_EQ(anna.voiceprints(), (QList<Voiceprint>{{voice(5), meeting.id()}}));   // no embedding left to replace it
    ASSERT_TRUE(boris.hasVoiceprint(meeting.id()));
    EXPECT_EQ(boris.voiceprints().first().embedding, voice(2));
    EXPECT_FALSE(vera.hasVoiceprint(meeting.id()));
}

TEST(SpeakerStoreVoiceSplits, UnnamedVoiceIsReplacedNamedPersonKeepsOtherMeetings)
{
    ArchiveFixture archive;
    Speaker unnamed = addVoice(archive, u"Собеседник 3"_s);
    Speaker anna = archive.speaker(u"Анна"_s);
    Meeting meeting = MeetingBuilder(archive, u"Встреча"_s).build();
    Meeting other = MeetingBuilder(archive, u"Другая"_s).build();
    const Utterance voiced = addLine(meeting, 0, 5, unnamed, voice(1), 0.2f, u"раз"_s);
    addLine(meeting, 5, 9, anna, voice(2), std::nullopt, u"два"_s);
    const Utterance gone = addLine(meeting, 9, 12, anna, voice(2), std::nullopt, u"удалённая"_s);
    addLine(other, 0, 5, anna, voice(2), std::nullopt, u"там"_s);
    unnamed.setVoiceprints({{voice(1), meeting.id()}});
    anna.setVoiceprints({{voice(2), meeting.id()}, {voice(4), other.id()}});
    archive.context().save();
    archive.context().remove(gone);

    const Speaker fresh = SpeakerStore::splitOffVoice(unnamed, meeting, archive.context());
    archive.context().save();
    EXPECT_FALSE(fetchById<Speaker>(archive.context(), unnamed.id()));
    EXPECT_EQ(fresh.name(), u"Собеседник"_s);
    EXPECT_FALSE(fresh.isNamed());
    EXPECT_EQ(voiced.speaker()->id(), fresh.id());
    EXPECT_FALSE(voiced.recognitionDistance());
    EXPECT_TRUE(voiced.embedding());
    EXPECT_EQ(printSources(fresh), QList<std::optional<QUuid>>{meeting.id()});

    const Speaker second = SpeakerStore::splitOffVoice(anna, meeting, archive.context());
    archive.context().save();
    EXPECT_TRUE(fetchById<Speaker>(archive.context(), anna.id()));
    EXPECT_EQ(printSources(anna), QList<std::optional<QUuid>>{other.id()});
    EXPECT_EQ(printSources(second), QList<std::optional<QUuid>>{meeting.id()});
    EXPECT_EQ(linesBySpeaker(meeting), (QStringList{u"два@Собеседник"_s, u"раз@Собеседник"_s}));
    EXPECT_EQ(participantNames(meeting), (QStringList{u"Собеседник"_s, u"Собеседник"_s}));

    Speaker owner = SpeakerStore::ensureLocalUser(archive.context());
    const Speaker empty = SpeakerStore::splitOffVoice(owner, meeting, archive.context());
    archive.context().save();
    EXPECT_TRUE(fetchById<Speaker>(archive.context(), owner.id()));
    EXPECT_TRUE(fetchById<Speaker>(archive.context(), empty.id()));
}
