// Voices measured again on a meeting's system track after transcript edits, through the
// application state with the real embedding network (the repository's random-weight test model)
// on espeak-ng speech and a real store file.

#include "MediaTools.h"
#include "StateFixture.h"
#include "TestSupport.h"

#include "appstate/AppState.h"
#include "diarization/BundledModels.h"
#include "diarization/DiarizationService.h"
#include "meetingaudio/LineEmbeddings.h"
#include "records/Records.h"
#include "storage/StoreHealth.h"

#include <QDir>
#include <QFile>
#include <QSemaphore>

#include <gtest/gtest.h>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;

namespace {

class LineEmbeddingsTest : public StateFixture {
public:
    void SetUp() override
    {
        StateFixture::SetUp();
        StoreHealth::shared().reset();
        const QString models = store.folder() + u"/Models/"_s + BundledModels::pyannoteFolderName;
        QDir().mkpath(models);
        for (const QString &name : {BundledModels::segmentationFileName, BundledModels::embeddingFileName})
            ASSERT_TRUE(QFile::copy(testDataPath(u"speakermodels/"_s + name), models + u'/' + name));
        diarizer = std::make_shared<DiarizationService>(models);
    }
    void TearDown() override
    {
        StoreHealth::shared().reset();
        StateFixture::TearDown();
    }

    AppState &state()
    {
        AppState &state = makeState();
        state.setDiarizer(diarizer);
        return state;
    }
    // A finished meeting whose system track is espeak-ng speech of about ten seconds.
    Meeting meetingWithSpeech()
    {
        Meeting meeting = store.meeting(u"Созвон"_s, Meeting::newAudioFolderName());
        const QString folder = store.recordingsRoot() + u'/' + *meeting.audioFolder();
        const QString speech = store.folder() + u"/speech.wav"_s;
        EXPECT_TRUE(runTool(u"espeak-ng"_s, {u"-v"_s, u"ru"_s, u"-w"_s, speech,
                                             u"Добрый день, коллеги. Сегодня обсудим план работ на неделю, сроки "
                                             "поставки и то, кто возьмёт на себя проверку отчётов."_s}));
        EXPECT_TRUE(runTool(u"ffmpeg"_s, {u"-v"_s, u"error"_s, u"-i"_s, speech, u"-c:a"_s, u"aac"_s, folder + u"/system.m4a"_s}));
        return meeting;
    }
    Utterance line(Meeting &meeting, double start, double end, const std::optional<Speaker> &speaker)
    {
        Utterance line = store.line(meeting, start);
        line.setEnd(end);
        line.setSpeaker(speaker);
        return line;
    }
    std::optional<Utterance> storedLine(const QUuid &id)
    {
        const auto reader = store.openAgain();
        return fetchById<Utterance>(reader->mainContext(), id);
    }
    std::optional<Speaker> storedSpeaker(const QUuid &id)
    {
        const auto reader = store.openAgain();
        return fetchById<Speaker>(reader->mainContext(), id);
    }

    std::shared_ptr<DiarizationService> diarizer;
};

TEST_F(LineEmbeddingsTest, ChangedLinesGetNewEmbeddingsAndTheirSpeakersPrintsOfTheMeetingFollow)
{
    AppState &appState = state();
    Meeting meeting = meetingWithSpeech();
    const QList<float> oldPrint(256, 0.05f);
    Speaker anna = store.speaker(u"Анна"_s, {Voiceprint{oldPrint, meeting.id()}});
    Speaker boris = store.speaker(u"Борис"_s, {Voiceprint{oldPrint, meeting.id()}});
    const Utterance kept = line(meeting, 0.5, 3.5, anna);
    const Utterance removed = line(meeting, 4, 7, boris);
    store.context().save();

    // The embedding service is held busy so that the second line is deleted while its embedding is
    // being computed.
    QSemaphore gate;
    diarizer->post([&gate] { gate.acquire(); });
    const QUuid missing = QUuid::createUuid();
    LineEmbeddings::recompute(appState, {kept.id(), removed.id(), missing}, meeting);
    EXPECT_EQ(appState.recomputingUtteranceIDs(), (QSet<QUuid>{kept.id(), removed.id(), missing}));
    store.context().remove(removed);
    store.context().save();
    gate.release();
    ASSERT_TRUE(waitUntil([&appState] { return appState.recomputingUtteranceIDs().isEmpty(); }));

    const std::optional<Utterance> stored = storedLine(kept.id());
    ASSERT_TRUE(stored);
    const std::optional<QList<float>> embedding = stored->embeddingVector();
    ASSERT_TRUE(embedding);
    EXPECT_EQ(embedding->size(), 256);
    // Anna's print of the meeting was learnt again from her line; Boris lost his line, so his print
    // was left alone.
    const QList<Voiceprint> annaPrints = storedSpeaker(anna.id())->voiceprints();
    ASSERT_EQ(annaPrints.size(), 1);
    EXPECT_EQ(annaPrints.first().meetingID, meeting.id());
    EXPECT_NE(annaPrints.first().embedding, oldPrint);
    EXPECT_EQ(storedSpeaker(boris.id())->voiceprints(), (QList<Voiceprint>{Voiceprint{oldPrint, meeting.id()}}));
    EXPECT_FALSE(StoreHealth::shared().failure());
}

TEST_F(LineEmbeddingsTest, WithoutASystemTrackNothingIsMarkedOrChanged)
{
    AppState &appState = state();
    Meeting meeting = store.meeting(u"Без записи"_s, Meeting::newAudioFolderName());
    const Utterance first = line(meeting, 0, 4, std::nullopt);
    store.context().save();
    LineEmbeddings::recompute(appState, {first.id()}, meeting);
    EXPECT_TRUE(appState.recomputingUtteranceIDs().isEmpty());
    EXPECT_FALSE(storedLine(first.id())->embedding());
    LineEmbeddings::recompute(appState, {}, meetingWithSpeech());
    EXPECT_TRUE(appState.recomputingUtteranceIDs().isEmpty());
}

TEST_F(LineEmbeddingsTest, AFailedSaveTakesBackTheNewEmbeddingsAndIsReported)
{
    AppState &appState = state();
    Meeting meeting = meetingWithSpeech();
    const Utterance first = line(meeting, 0.5, 4, std::nullopt);
    store.context().save();
    ASSERT_TRUE(store.runSql(u"CREATE TRIGGER refuse BEFORE UPDATE ON ZUTTERANCE BEGIN SELECT RAISE(ABORT, 'refused'); END;"_s));
    LineEmbeddings::recompute(appState, {first.id()}, meeting);
    ASSERT_TRUE(waitUntil([&appState] { return appState.recomputingUtteranceIDs().isEmpty(); }));
    EXPECT_TRUE(StoreHealth::shared().failure());
    EXPECT_FALSE(first.embedding());
    EXPECT_FALSE(storedLine(first.id())->embedding());
}

TEST_F(LineEmbeddingsTest, NoProposalForShortLinesOneVoiceOrNoSystemTrack)
{
    AppState &appState = state();
    const Meeting withSpeech = meetingWithSpeech();
    const Meeting withoutTrack = store.meeting(u"Без записи"_s, Meeting::newAudioFolderName());
    const QList<VoiceChangePoint::Block> twoVoices{{u"A"_s, 3, QList<float>(256, 0.1f)}, {u"B"_s, 3, QList<float>(256, -0.1f)}};
    const QList<VoiceChangePoint::Block> oneVoice{{u"A"_s, 3, QList<float>(256, 0.1f)}};
    const QString text = u"первая часть реплики и потом вторая часть реплики"_s;
    const struct {
        const char *name;
        Meeting meeting;
        QList<VoiceChangePoint::Block> blocks;
        double start;
        double end;
    } cases[] = {
        {"2.9 s", withSpeech, twoVoices, 1, 3.9},
        {"one voice", withSpeech, oneVoice, 1, 7},
        {"no system track", withoutTrack, twoVoices, 1, 7},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(runSync(LineEmbeddings::proposeVoiceChangeSplit(appState, text, c.blocks, c.meeting, c.start, c.end)));
    }
}

} // namespace
