// The corpus export on a real store file: which meetings make the corpus, their gold files, the
// span pass's reuse, set-aside and manifest, with the real offline diarizer on its test models.

#include "ArchiveFixture.h"
#include "TestSupport.h"

#include "entry/CommandLineOutput.h"
#include "evaluation/CorpusExport.h"
#include "evaluation/EvalFiles.h"
#include "evaluation/EvalHarness.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;
using namespace sayloom;
using namespace sayloom::EvalHarness;
using sayloom::testing::ArchiveFixture;
using sayloom::testing::EnvironmentVariable;
using sayloom::testing::MeetingBuilder;
using sayloom::testing::runSync;

namespace {

std::optional<int> exitOf(const std::function<void()> &body)
{
    try {
        body();
    } catch (const CommandExit &exit) {
        return exit.status;
    }
    return std::nullopt;
}

QStringList fileNames(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    names.sort();
    return names;
}

Speaker owner(ArchiveFixture &archive)
{
    Speaker me = archive.speaker(u"Я"_s);
    me.setIsLocalUser(true);
    return me;
}

Speaker unnamed(ArchiveFixture &archive, const QString &name)
{
    Speaker voice = archive.speaker(name);
    voice.setIsNamed(false);
    return voice;
}

CorpusJob job(const QString &token, const std::optional<QString> &url)
{
    CorpusJob job;
    job.id = token + u"-0000-4000-8000-000000000000"_s;
    job.token = token;
    job.title = u"Встреча "_s + token;
    job.started = Date(1'700'000'000);
    job.duration = 60;
    job.speakers = 1;
    job.utts = 2;
    job.url = url;
    return job;
}

} // namespace

TEST(CorpusSelection, OnlyMeetingsWhoseFarSideIsAllNamed)
{
    ArchiveFixture archive;
    const Speaker me = owner(archive);
    const Speaker anna = archive.speaker(u"Анна"_s);
    const Speaker annaAgain = archive.speaker(u"Анна"_s);
    const Speaker boris = archive.speaker(u"Борис"_s);
    const Speaker guest = unnamed(archive, u"Собеседник 1"_s);

    // Built out of time order: the corpus is oldest first.
    MeetingBuilder(archive, u"Поздняя"_s, 3000).line(0, 2, u"а"_s, anna).line(2, 4, u"б"_s, annaAgain)
        .line(4, 6, u"в"_s, me).line(1, 3, u"без человека"_s).build();
    MeetingBuilder(archive, u"Ранняя"_s, 1000).line(5, 6, u"второй"_s, boris).line(5, 6, u"тот же старт"_s, me)
        .line(0, 1, u"первый"_s, anna).build();
    MeetingBuilder(archive, u"С безымянным"_s, 2000).line(0, 1, u"а"_s, anna).line(1, 2, u"б"_s, guest).build();
    MeetingBuilder(archive, u"Только владелец"_s, 2500).line(0, 1, u"а"_s, me).build();
    MeetingBuilder(archive, u"Без людей"_s, 2600).line(0, 1, u"а"_s).build();
    MeetingBuilder(archive, u"Пустая"_s, 2700).build();
    archive.context().save();

    const CorpusSelection selection = selectCorpusMeetings(archive.context());
    EXPECT_EQ(selection.withUnnamed, 1);
    EXPECT_EQ(selection.emptyOrWithoutNamed, 3);
    ASSERT_EQ(selection.jobs.size(), 2);
    EXPECT_EQ(selection.jobs[0].title, u"Ранняя"_s);
    EXPECT_EQ(selection.jobs[0].speakers, 2);
    EXPECT_EQ(selection.jobs[0].utts, 3);
    EXPECT_FALSE(selection.jobs[0].url); // no "system.m4a" on disk
    // Two records named Анна count once; the line without a person adds "?".
    EXPECT_EQ(selection.jobs[1].speakers, 2);
    EXPECT_EQ(selection.jobs[1].utts, 4);
    EXPECT_EQ(selection.jobs[1].token, selection.jobs[1].id.left(8));

    const GoldMeeting &early = selection.golds[0];
    QStringList texts;
    for (const GoldUtterance &line : early.utterances)
        texts.append(line.text + u'/' + line.speaker + (line.isLocalUser ? u"*"_s : QString()));
    // Equal starts keep the store's order.
    EXPECT_EQ(texts, (QStringList{u"первый/Анна"_s, u"второй/Борис"_s, u"тот же старт/Я*"_s}));
    const GoldMeeting &late = selection.golds[1];
    EXPECT_EQ(late.utterances[1].speaker, u"?"_s);
    EXPECT_FALSE(late.utterances[1].isLocalUser);
}

TEST(CorpusSelection, MeetingLookupByIdPrefix)
{
    ArchiveFixture archive;
    const QList<QUuid> ids = {QUuid(u"3F2A9C1E-1111-4000-8000-000000000001"_s),
                              QUuid(u"3F2A9C1E-2222-4000-8000-000000000002"_s),
                              QUuid(u"ABCDEF01-0000-4000-8000-000000000003"_s)};
    QList<Meeting> meetings;
    for (const QUuid &id : ids) {
        Meeting meeting = MeetingBuilder(archive, u"Встреча"_s).build();
        meeting.setId(id);
        meetings.append(meeting);
    }
    archive.context().save();
    struct Case {
        QString prefix;
        int matches;
    };
    const QList<Case> cases = {{u"abcdef"_s, 1}, {u"ABCDEF01-"_s, 1}, {u"3f2a9c1e-11"_s, 1},
                               {u"3f2a"_s, 2},   {QString(), 3},       {u"ff"_s, 0},
                               // The hyphen is part of the id text; a longer text never matches.
                               {u"3f2a9c1e1"_s, 0}, {u"abcdef01-0000-4000-8000-0000000000031"_s, 0}};
    for (const Case &c : cases) {
        EXPECT_EQ(meetingsWithPrefix(c.prefix, meetings).size(), c.matches) << c.prefix.toStdString();
        const std::optional<int> exit = exitOf([&] { findMeeting(c.prefix, archive.context()); });
        EXPECT_EQ(exit, c.matches == 1 ? std::nullopt : std::optional<int>(1)) << c.prefix.toStdString();
    }
    EXPECT_EQ(findMeeting(u"3F2A9C1E-2"_s, archive.context()).id(), ids[1]);
}

TEST(CorpusSelection, TokenClashIsRefusedBeforeAnythingIsWritten)
{
    ArchiveFixture archive;
    const Speaker anna = archive.speaker(u"Анна"_s);
    for (const QString &id : {u"3F2A9C1E-1111-4000-8000-000000000001"_s, u"3F2A9C1E-2222-4000-8000-000000000002"_s}) {
        Meeting meeting = MeetingBuilder(archive, u"Встреча"_s).line(0, 1, u"а"_s, anna).build();
        meeting.setId(QUuid(id));
    }
    archive.context().save();
    QTemporaryDir corpus;
    EXPECT_EQ(exitOf([&] { buildCorpusJobs(corpus.path(), archive.context()); }), std::optional<int>(1));
    EXPECT_TRUE(fileNames(corpus.path()).isEmpty());
}

TEST(CorpusSelection, GoldFilesOfMeetingsNoLongerChosenAreSetAside)
{
    ArchiveFixture archive;
    const Speaker anna = archive.speaker(u"Анна"_s);
    Meeting kept = MeetingBuilder(archive, u"Размеченная"_s).line(0, 1, u"а"_s, anna).build();
    kept.setId(QUuid(u"11111111-0000-4000-8000-000000000001"_s));
    archive.context().save();
    QTemporaryDir corpus;
    writeGold(GoldMeeting{u"22222222-0000-4000-8000-000000000002"_s, u"Старая"_s, Date(0), 1, {}, {}},
              corpus.filePath(u"gold-22222222.json"_s));
    ASSERT_TRUE(QFile(corpus.filePath(u"gold-22222222.json.stale"_s)).open(QIODevice::WriteOnly));

    const CorpusSelection selection = buildCorpusJobs(corpus.path(), archive.context());
    ASSERT_EQ(selection.jobs.size(), 1);
    EXPECT_EQ(fileNames(corpus.path()), (QStringList{u"gold-11111111.json"_s, u"gold-22222222.json.stale"_s,
                                                     u"gold-22222222.json.stale.1"_s}));
    EXPECT_EQ(readGold(corpus.filePath(u"gold-11111111.json"_s))->title, u"Размеченная"_s);
}

TEST(CorpusSpans, ReusesSetsAsideAndWritesTheManifest)
{
    QTemporaryDir corpus;
    const QString folder = corpus.path();
    const SpanMode mode = SpanMode::fresh();
    const CachedSpan span{0, 1, u"S1"_s, {1, 0}};
    // A: spans of the mode, reused although there is no track. B: spans of another mode, set
    // aside beside an earlier set-aside file. C: an empty list of the mode, never reused.
    writeSpanCache({u"/a"_s, {span, span}, u"fresh"_s}, folder + u"/spans-AAAAAAAA.json"_s);
    writeSpanCache({u"/b"_s, {span}, std::nullopt}, folder + u"/spans-BBBBBBBB.json"_s);
    writeSpanCache({u"/b"_s, {span}, std::nullopt}, folder + u"/spans-BBBBBBBB.json.other-mode"_s);
    writeSpanCache({u"/c"_s, {}, u"fresh"_s}, folder + u"/spans-CCCCCCCC.json"_s);
    std::unique_ptr<CorpusDiarizer> engine = makeCorpusDiarizer(EvalDiarizer::pyannote, true);
    const SpanPassResult result = runSync(buildCorpusSpans(
        {job(u"AAAAAAAA"_s, std::nullopt), job(u"BBBBBBBB"_s, std::nullopt), job(u"CCCCCCCC"_s, std::nullopt)}, folder,
        mode, *engine, false));
    EXPECT_EQ(result.reused, 1);
    EXPECT_EQ(result.diarized, 0);
    EXPECT_EQ(fileNames(folder), (QStringList{u"manifest.json"_s, u"spans-AAAAAAAA.json"_s,
                                              u"spans-BBBBBBBB.json.other-mode"_s, u"spans-BBBBBBBB.json.other-mode.1"_s,
                                              u"spans-CCCCCCCC.json.other-mode"_s}));
    const ReadResult<CorpusManifest> manifest = readManifest(folder + u"/manifest.json"_s);
    ASSERT_TRUE(manifest);
    EXPECT_EQ(*manifest, result.manifest);
    ASSERT_EQ(manifest->meetings.size(), 3);
    EXPECT_TRUE(manifest->meetings[0].hasSpans);
    EXPECT_EQ(manifest->meetings[0].spanCount, 2);
    EXPECT_FALSE(manifest->meetings[1].hasSpans);
    EXPECT_EQ(manifest->meetings[2].spanCount, 0);

    // No jobs: an empty manifest.
    QTemporaryDir empty;
    runSync(buildCorpusSpans({}, empty.path(), mode, *engine, false));
    EXPECT_EQ(readManifest(empty.filePath(u"manifest.json"_s))->meetings.size(), 0);
}

TEST(CorpusSpans, DiarizesWithTheOfflineEngineAndKeepsItsSpansWhenAForcedRunFails)
{
    QTemporaryDir resources;
    EnvironmentVariable models("SAYLOOM_RESOURCE_DIR", sayloom::testing::placeDiarizerModels(resources.path()));
    QTemporaryDir corpus;
    const QString folder = corpus.path();
    const QString voice = sayloom::testing::testModelPath(u"jfk.wav"_s);
    const QString broken = corpus.filePath(u"broken.m4a"_s);
    {
        QFile file(broken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("не звук");
    }
    const SpanMode mode = SpanMode::currentOffline();
    std::unique_ptr<CorpusDiarizer> engine = makeCorpusDiarizer(EvalDiarizer::offline, false);

    const SpanPassResult first = runSync(buildCorpusSpans({job(u"AAAAAAAA"_s, voice)}, folder, mode, *engine, false));
    EXPECT_EQ(first.diarized, 1);
    const ReadResult<SpanCache> written = readSpanCache(folder + u"/spans-AAAAAAAA.json"_s);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->source, voice);
    EXPECT_EQ(written->registry, mode.sourceTag());
    EXPECT_EQ(first.manifest.meetings[0].spanCount, written->spans.size());

    // The same track now fails: with force the spans of the mode stay and stay listed.
    const SpanPassResult forced = runSync(buildCorpusSpans({job(u"AAAAAAAA"_s, broken)}, folder, mode, *engine, true));
    EXPECT_EQ(forced.diarized, 0);
    EXPECT_EQ(readSpanCache(folder + u"/spans-AAAAAAAA.json"_s).value, written.value);
    EXPECT_TRUE(forced.manifest.meetings[0].hasSpans);
    EXPECT_EQ(forced.manifest.meetings[0].spanCount, written->spans.size());

    // Spans of another mode are set aside when the diarization fails.
    writeSpanCache({u"/b"_s, {{0, 1, u"S"_s, {}}}, u"fresh"_s}, folder + u"/spans-BBBBBBBB.json"_s);
    const SpanPassResult other = runSync(buildCorpusSpans({job(u"BBBBBBBB"_s, broken)}, folder, mode, *engine, false));
    EXPECT_FALSE(other.manifest.meetings[0].hasSpans);
    EXPECT_TRUE(QFileInfo::exists(folder + u"/spans-BBBBBBBB.json.other-mode"_s));
    EXPECT_FALSE(QFileInfo::exists(folder + u"/spans-BBBBBBBB.json"_s));
}
