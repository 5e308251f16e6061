#include "LoopbackHttpServer.h"
#include "ModelTestSupport.h"

#include "TestSupport.h"
#include "diarization/NemotronModel.h"
#include "models/DiarizerModelFetch.h"
#include "settings/AppSettings.h"
#include "speech/ModelFetchGate.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace sayloom;
using namespace sayloom::testing;
using Outcome = DiarizerModelFetch::RefreshOutcome;
using Kind = DiarizerModelFetch::Kind;

namespace {

// One fetch on a weights folder of its own, the settings store fresh, the mirror on loopback.
struct FetchFixture {
    QTemporaryDir root;
    LoopbackHttpServer server;
    AppSettings::StoreOverride store;
    ScopedModelSettings settings{settingsIn(root, server.baseUrl())};
    QString folder = root.path() + QStringLiteral("/Models/") + NemotronModel::folderName;
    DiarizerModelFetch fetch{folder};

    void chooseEngine(const std::optional<QString> &engine)
    {
        if (engine)
            store.store().setString(AppSettings::diarizerEngineKey, *engine);
        else
            store.store().removeObject(AppSettings::diarizerEngineKey);
    }

    bool settle()
    {
        return waitUntil([this] { return !fetch.isBusy() && !ModelFetchGate::shared().isBusy(); });
    }
};

} // namespace

TEST(DiarizerModelFetch, OneAnswerToWhetherAChoiceNeedsTheWeights)
{
    const QList<std::pair<std::optional<QString>, bool>> cases = {
        {std::nullopt, false},
        {QStringLiteral("offline"), false},
        {QStringLiteral("pyannote"), false},
        {QStringLiteral("hybrid"), true},
        {QStringLiteral("nemotron"), true},
        {QStringLiteral("Nemotron"), false},
        {QStringLiteral("sortformer"), false},
        {QString(), false},
    };
    for (const auto &[engine, needs] : cases)
        EXPECT_EQ(DiarizerModelFetch::needsWeights(engine), needs) << engine.value_or(QStringLiteral("(absent)")).toStdString();
}

TEST(DiarizerModelFetch, RefreshDecisionsInTheirOrder)
{
    struct Case {
        const char *what;
        std::optional<QString> engine;
        bool installed = false;
        bool autoDownload = true;
        bool recording = false;
        bool transcribing = false;
        bool explicitRequest = false;
        bool pendingBefore = false;
        Outcome outcome;
        bool pendingAfter = false;
        std::optional<QString> error;
    };
    const QString recordingNotice = QStringLiteral("идёт запись — скачаю после звонка");
    const QString transcribingNotice = QStringLiteral("идёт расшифровка — скачаю после неё");
    const QList<Case> cases = {
        {"weights valid, nemotron, pending", QStringLiteral("nemotron"), true, true, false, false, false, true, Outcome::ready, false, std::nullopt},
        {"weights valid, explicit while recording", QStringLiteral("hybrid"), true, true, true, false, true, false, Outcome::ready, false, std::nullopt},
        {"key absent", std::nullopt, false, true, false, false, false, false, Outcome::notNeeded, false, std::nullopt},
        {"offline drops a pending request", QStringLiteral("offline"), false, true, false, false, false, true, Outcome::notNeeded, false, std::nullopt},
        {"unknown engine text", QStringLiteral("beta"), false, true, false, false, false, false, Outcome::notNeeded, false, std::nullopt},
        {"automatic downloads off, hybrid", QStringLiteral("hybrid"), false, false, false, false, false, false, Outcome::notWanted, false, std::nullopt},
        {"automatic, recording", QStringLiteral("hybrid"), false, true, true, false, false, false, Outcome::deferredRecording, false, std::nullopt},
        {"automatic keeps a pending request while transcribing", QStringLiteral("nemotron"), false, false, false, true, false,
         true, Outcome::deferredTranscribing, true, std::nullopt},
        {"explicit while recording", QStringLiteral("offline"), false, false, true, false, true, false, Outcome::deferredRecording,
         true, recordingNotice},
        {"explicit while transcribing", QStringLiteral("nemotron"), false, true, false, true, true, false,
         Outcome::deferredTranscribing, true, transcribingNotice},
        {"explicit while recording and transcribing", QStringLiteral("nemotron"), false, true, true, true, true, false,
         Outcome::deferredRecording, true, recordingNotice},
    };
    for (const Case &c : cases) {
        FetchFixture f;
        if (c.pendingBefore) {
            // An explicit request during a recording leaves the wish pending.
            f.chooseEngine(QStringLiteral("nemotron"));
            ASSERT_EQ(f.fetch.refresh(true, false, true), Outcome::deferredRecording) << c.what;
            ASSERT_TRUE(f.fetch.pendingExplicit());
        }
        f.chooseEngine(c.engine);
        f.settings.settings().autoDownloadModel = c.autoDownload;
        if (c.installed)
            writeNemotronWeights(f.folder);
        EXPECT_EQ(f.fetch.refresh(c.recording, c.transcribing, c.explicitRequest), c.outcome) << c.what;
        EXPECT_EQ(f.fetch.pendingExplicit(), c.pendingAfter) << c.what;
        if (!c.pendingBefore) {
            EXPECT_EQ(f.fetch.error(), c.error) << c.what;
        }
        EXPECT_EQ(f.fetch.isReady(), c.installed) << c.what;
        EXPECT_FALSE(f.fetch.isBusy()) << c.what;
        EXPECT_TRUE(f.server.requests().isEmpty()) << c.what;
    }
}

TEST(DiarizerModelFetch, ExplicitRequestDuringARecordingRunsAfterIt)
{
    FetchFixture f;
    LifecycleLines log;
    f.chooseEngine(QStringLiteral("nemotron"));
    f.settings.settings().autoDownloadModel = false;
    EXPECT_EQ(f.fetch.refresh(true, false, true), Outcome::deferredRecording);
    EXPECT_EQ(f.fetch.refresh(true, false, false), Outcome::deferredRecording);
    EXPECT_TRUE(f.fetch.pendingExplicit());
    EXPECT_EQ(f.fetch.refresh(false, true, false), Outcome::deferredTranscribing);
    EXPECT_EQ(f.fetch.error(), QStringLiteral("идёт запись — скачаю после звонка"));

    HeldGate gate;
    EXPECT_EQ(f.fetch.refresh(false, false, false), Outcome::started);
    EXPECT_FALSE(f.fetch.pendingExplicit());
    EXPECT_TRUE(f.fetch.isBusy());
    EXPECT_EQ(f.fetch.kind(), Kind::download);
    EXPECT_EQ(f.fetch.progress(), 0.0);
    EXPECT_EQ(f.fetch.error(), std::nullopt);
    EXPECT_EQ(f.fetch.refresh(false, false, true), Outcome::jobRunning);

    // The weights archive has no digest pinned in the program, so the mirror is not asked.
    gate.release();
    ASSERT_TRUE(f.settle());
    const QString refusal = QStringLiteral("Для архива nemotron-3-diarization-c128-split-w8a8.zip в программе не закреплена "
                                           "контрольная сумма — с зеркала он не берётся");
    EXPECT_EQ(f.fetch.error(), refusal);
    EXPECT_EQ(f.fetch.progress(), std::nullopt);
    EXPECT_FALSE(f.fetch.hasTask());
    EXPECT_EQ(f.fetch.kind(), std::nullopt);
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("[model] диаризатор Nemotron: ") + refusal});
    EXPECT_TRUE(f.server.requests().isEmpty());
}

TEST(DiarizerModelFetch, MirrorSwitchedOffIsTheJobsError)
{
    FetchFixture f;
    f.settings.settings().modelMirrorEnabled = false;
    EXPECT_EQ(f.fetch.refresh(false, false, true), Outcome::started);
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(f.fetch.error(), QStringLiteral("Зеркало не раздаёт эту модель (зеркало выключено в настройках)"));
    EXPECT_FALSE(QFile::exists(f.folder));
}

TEST(DiarizerModelFetch, EnvironmentOverrideNeitherCancelsNorStartsADownload)
{
    {
        // The user chose Nemotron and asked for the weights; this run diarizes offline.
        EnvironmentVariable override(AppSettings::diarizerEngineVariable, QStringLiteral("offline"));
        FetchFixture f;
        f.chooseEngine(QStringLiteral("nemotron"));
        f.settings.settings().autoDownloadModel = false;
        HeldGate gate;
        ASSERT_EQ(f.fetch.refresh(false, false, true), Outcome::started);
        const int generation = f.fetch.generation();
        EXPECT_EQ(f.fetch.refresh(false, false, false), Outcome::jobRunning);
        EXPECT_TRUE(f.fetch.isBusy());
        EXPECT_EQ(f.fetch.kind(), Kind::download);
        EXPECT_EQ(f.fetch.generation(), generation);
        f.fetch.cancelDownload();
        gate.release();
        ASSERT_TRUE(f.settle());
    }
    {
        // The run asks for Nemotron, the user's choice is the standard diarizer: nothing is fetched.
        EnvironmentVariable override(AppSettings::diarizerEngineVariable, QStringLiteral("nemotron"));
        FetchFixture f;
        f.chooseEngine(QStringLiteral("offline"));
        EXPECT_EQ(f.fetch.refresh(false, false, false), Outcome::notNeeded);
        EXPECT_FALSE(f.fetch.isBusy());
    }
}

TEST(DiarizerModelFetch, EngineSwitchedAwayCancelsTheDownloadWithoutAnError)
{
    FetchFixture f;
    LifecycleLines log;
    f.chooseEngine(QStringLiteral("hybrid"));
    HeldGate gate;
    ASSERT_EQ(f.fetch.refresh(false, false, false), Outcome::started);
    const int generation = f.fetch.generation();
    f.chooseEngine(QStringLiteral("offline"));
    EXPECT_EQ(f.fetch.refresh(false, false, false), Outcome::notNeeded);
    EXPECT_FALSE(f.fetch.isBusy());
    EXPECT_FALSE(f.fetch.hasTask());
    EXPECT_EQ(f.fetch.progress(), std::nullopt);
    EXPECT_EQ(f.fetch.generation(), generation + 1);
    gate.release();
    ASSERT_TRUE(waitUntil([] { return !ModelFetchGate::shared().isBusy(); }));
    // The cancelled job's end is dropped: no text, no log line.
    EXPECT_EQ(f.fetch.error(), std::nullopt);
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST(DiarizerModelFetch, CancelDownloadStopsOnlyADownload)
{
    FetchFixture f;
    ControlledJob install;
    f.fetch.start(Kind::install, install.job());
    f.fetch.cancelDownload();
    EXPECT_TRUE(f.fetch.isBusy());
    EXPECT_EQ(f.fetch.kind(), Kind::install);
    install.succeed();
    ASSERT_TRUE(f.settle());

    ControlledJob download;
    f.fetch.start(Kind::download, download.job());
    download.report(0.4);
    ASSERT_TRUE(waitUntil([&] { return f.fetch.progress() == 0.4; }));
    f.fetch.cancelDownload();
    EXPECT_FALSE(f.fetch.isBusy());
    EXPECT_EQ(f.fetch.progress(), std::nullopt);
    EXPECT_EQ(f.fetch.error(), std::nullopt);
    download.report(0.8);
    writeNemotronWeights(f.folder);   // the late end shows itself by re-reading readiness
    download.fail(QStringLiteral("Соединение прервано."));
    ASSERT_TRUE(waitUntil([&] { return f.fetch.isReady(); }));
    EXPECT_EQ(f.fetch.progress(), std::nullopt);
    EXPECT_EQ(f.fetch.error(), std::nullopt);
    EXPECT_FALSE(f.fetch.isBusy());
}

TEST(DiarizerModelFetch, ReplacedJobChangesOnlyReadiness)
{
    FetchFixture f;
    LifecycleLines log;
    ControlledJob first;
    f.fetch.start(Kind::install, first.job());
    first.report(0.5);
    ASSERT_TRUE(waitUntil([&] { return f.fetch.progress() == 0.5; }));

    ControlledJob second;
    f.fetch.start(Kind::download, second.job());
    EXPECT_EQ(f.fetch.progress(), 0.0);
    first.report(0.9);
    second.report(0.3);   // reports arrive in order: the first one's was dropped before this one
    ASSERT_TRUE(waitUntil([&] { return f.fetch.progress() == 0.3; }));

    writeNemotronWeights(f.folder);
    first.fail(QStringLiteral("Архив повреждён."));
    ASSERT_TRUE(waitUntil([&] { return f.fetch.isReady(); }));
    EXPECT_TRUE(f.fetch.isBusy());
    EXPECT_EQ(f.fetch.kind(), Kind::download);
    EXPECT_EQ(f.fetch.progress(), 0.3);
    EXPECT_EQ(f.fetch.error(), std::nullopt);

    second.fail(QStringLiteral("Сеть недоступна."));
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(f.fetch.error(), QStringLiteral("Сеть недоступна."));
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("[model] диаризатор Nemotron: Сеть недоступна.")});
}

TEST(DiarizerModelFetch, InstallsFromAZipAndDeletes)
{
    FetchFixture f;
    const QString good = f.root.path() + QStringLiteral("/good.zip");
    writeZip(good, nemotronWeightsEntries());
    const QString old = f.root.path() + QStringLiteral("/old.zip");
    writeZip(old, nemotronWeightsEntries(NemotronModel::folderName, "ga-2025-01-01"));
    EXPECT_FALSE(f.fetch.isReady());

    f.fetch.start(Kind::install, f.fetch.installJob(good));
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(f.fetch.error(), std::nullopt);
    EXPECT_TRUE(f.fetch.isReady());

    f.fetch.start(Kind::install, f.fetch.installJob(old));
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(f.fetch.error(), QStringLiteral("Архив неполный (другая версия весов) — скачайте его заново"));
    EXPECT_TRUE(f.fetch.isReady());

    f.chooseEngine(QStringLiteral("nemotron"));
    EXPECT_EQ(f.fetch.refresh(false, false, true), Outcome::ready);
    f.fetch.start(Kind::deleteModel, f.fetch.deleteJob());
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(f.fetch.error(), std::nullopt);
    EXPECT_FALSE(f.fetch.isReady());
    EXPECT_FALSE(QFile::exists(f.folder));
}

TEST(DiarizerModelFetch, AReportQueuedBehindTheJobsEndIsDropped)
{
    FetchFixture f;
    ControlledJob job;
    f.fetch.start(Kind::download, job.job());
    job.succeed();
    ASSERT_TRUE(f.settle());
    // The transfer reported once more just before it ended; that report reaches the main thread last.
    job.report(0.9);
    bool delivered = false;
    QMetaObject::invokeMethod(&f.fetch, [&delivered] { delivered = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(waitUntil([&delivered] { return delivered; }));
    EXPECT_EQ(f.fetch.progress(), std::nullopt);
    EXPECT_FALSE(f.fetch.isBusy());
}
