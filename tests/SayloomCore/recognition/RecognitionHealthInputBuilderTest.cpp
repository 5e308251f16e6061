#include "SpeakerStoreSupport.h"

#include "TestSupport.h"
#include "diarization/DiarizationRouterLog.h"
#include "recognition/RecognitionHealthInputBuilder.h"
#include "recognition/SpeakerStore.h"
#include "settings/AppSettings.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace sayloom;
using namespace sayloom::testing;

TEST(DiarizationRouterLog, TheLastLoggedEngineCounts)
{
    const QString prefix = DiarizationRouterLog::logPrefix;
    EXPECT_EQ(DiarizationRouterLog::loggedEngine(prefix + u"offline preset=x\n"_s + prefix + u"pyannote fallback=y"_s),
              DiarizerEngine::pyannote);
    EXPECT_EQ(DiarizationRouterLog::loggedEngine(prefix + u"nemotron\nдальше"_s), DiarizerEngine::nemotron);
    EXPECT_EQ(DiarizationRouterLog::loggedEngine(prefix + u"pyannote\n"_s + prefix + u"wav2vec"_s), std::nullopt);
    EXPECT_EQ(DiarizationRouterLog::loggedEngine(std::nullopt), std::nullopt);
    EXPECT_EQ(DiarizationRouterLog::loggedEngine(u"без диаризатора"_s), std::nullopt);
}

TEST(RecognitionHealthInputs, QueriesPerVoiceWithoutTheOwnerAndWithoutStatsForNemotron)
{
    ArchiveFixture archive;
    Speaker owner = SpeakerStore::ensureLocalUser(archive.context());
    Speaker anna = archive.speaker(u"Анна"_s, {{voice(1), QUuid::createUuid()}});
    Speaker legacy = archive.speaker(u"Борис"_s);
    legacy.setVoiceEmbedding(VoiceEmbedding::data(voice(2)));
    archive.speaker(u"Вера"_s);   // no prints: not enrolled
    Speaker unnamed = addVoice(archive);

    Meeting plain = MeetingBuilder(archive, u"Обычная"_s).build();
    addLine(plain, 0, 2, anna, {1, 0});
    addLine(plain, 2, 8, anna, {0, 1, 5});   // a longer vector adds over the first one's length
    addLine(plain, 8, 9, unnamed, {0, 1});
    addLine(plain, 9, 9, unnamed, {1, 1});   // no length
    addLine(plain, 0, 30, owner, {1, 1});
    Meeting nemotron = MeetingBuilder(archive, u"Немотрон"_s).log(DiarizationRouterLog::logPrefix + u"nemotron"_s).build();
    addLine(nemotron, 0, 4, anna, {1, 0});
    Meeting ownerOnly = MeetingBuilder(archive, u"Только я"_s).build();
    addLine(ownerOnly, 0, 10, owner, {1, 0});
    MeetingBuilder(archive, u"Без эмбеддингов"_s).line(0, 10, u"текст"_s, anna).build();
    archive.context().save();

    const RecognitionHealth::Inputs inputs = RecognitionHealthInputBuilder::inputs(archive.context());
    EXPECT_EQ(inputs.coveredMeetings, 2);
    EXPECT_EQ(inputs.skippedMeetings, 2);
    QStringList enrolled;
    for (const RecognitionHealth::EnrolledSpeaker &person : inputs.enrolled)
        enrolled.append(person.name + u':' + QString::number(person.prints.size()));
    enrolled.sort();
    EXPECT_EQ(enrolled, (QStringList{u"Анна:1"_s, u"Борис:1"_s}));

    const QList<RecognitionHealth::Query> plainQueries = RecognitionHealthInputBuilder::queries(plain);
    ASSERT_EQ(plainQueries.size(), 2);
    for (const RecognitionHealth::Query &query : plainQueries) {
        EXPECT_NE(query.speakerID, owner.id());
        EXPECT_TRUE(query.stats.has_value());
        if (query.speakerID == anna.id()) {
            EXPECT_EQ(query.centroid, (QList<float>{0.25f, 0.75f}));
            EXPECT_EQ(query.speechDuration, 8.0);
        }
    }
    const QList<RecognitionHealth::Query> nemotronQueries = RecognitionHealthInputBuilder::queries(nemotron);
    ASSERT_EQ(nemotronQueries.size(), 1);
    EXPECT_FALSE(nemotronQueries.first().stats.has_value());

    // The hook sees every meeting first; what it throws ends the walk.
    int seen = 0;
    EXPECT_THROW(RecognitionHealthInputBuilder::inputs(archive.context(), [&](const Meeting &) {
                     if (++seen == 2)
                         throw std::runtime_error("stop");
                 }),
                 std::runtime_error);
    EXPECT_EQ(seen, 2);
}

TEST(RecognitionHealthInputs, SignatureFollowsTheArchiveAndSettingsButNotLines)
{
    AppSettings::StoreOverride settings;
    ArchiveFixture archive;
    Speaker anna = archive.speaker(u"Анна"_s, {{voice(1), QUuid::createUuid()}});
    Meeting meeting = MeetingBuilder(archive, u"Встреча"_s).line(0, 5, u"раз"_s, anna, voice(1)).build();
    archive.context().save();
    const qint64 first = RecognitionHealthInputBuilder::signature(archive.context());
    EXPECT_EQ(RecognitionHealthInputBuilder::signature(archive.context()), first);

    for (Utterance line : meeting.utterances())
        line.setEmbedding(VoiceEmbedding::data(voice(3)));
    EXPECT_EQ(RecognitionHealthInputBuilder::signature(archive.context()), first);

    anna.setVoiceprints({{voice(1), QUuid::createUuid()}, {voice(2), QUuid::createUuid()}});
    const qint64 morePrints = RecognitionHealthInputBuilder::signature(archive.context());
    EXPECT_NE(morePrints, first);
    MeetingBuilder(archive, u"Ещё"_s).build();
    const qint64 moreMeetings = RecognitionHealthInputBuilder::signature(archive.context());
    EXPECT_NE(moreMeetings, morePrints);
    settings.store().setBool(AppSettings::looseMatchStrictEnrollKey, !AppSettings::looseMatchStrictEnroll());
    EXPECT_NE(RecognitionHealthInputBuilder::signature(archive.context()), moreMeetings);
}

TEST(RecognitionHealthInputs, TheActorReadsOnItsOwnContext)
{
    ArchiveFixture archive;
    Speaker anna = archive.speaker(u"Анна"_s, {{voice(1), QUuid::createUuid()}, {voice(5), QUuid::createUuid()}});
    Meeting meeting = MeetingBuilder(archive, u"Встреча"_s).line(0, 5, u"раз"_s, anna, voice(1)).build();
    archive.context().save();

    std::optional<RecognitionHealth::Inputs> inputs;
    std::optional<RecognitionHealthInputBuilder::EnrolledAndAudit> audit;
    runSync([&]() -> QCoro::Task<> {
        RecognitionHealthInputBuilder builder(archive.openAgain());
        inputs = co_await builder.inputs();
        audit = co_await RecognitionHealthInputBuilder::enrolledAndAudit(archive.openAgain());
    }());
    ASSERT_TRUE(inputs && audit);
    EXPECT_EQ(inputs->queries.size(), 1);
    EXPECT_EQ(inputs->enrolled, audit->first);
    EXPECT_EQ(audit->second, SpeakerStore::auditNamedPeople(archive.context()));
}
