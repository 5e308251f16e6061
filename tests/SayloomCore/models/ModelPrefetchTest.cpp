#include "LoopbackHttpServer.h"
#include "ModelTestSupport.h"

#include "TestSupport.h"
#include "models/ModelPrefetch.h"
#include "speech/ModelFetchGate.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace sayloom;
using namespace sayloom::testing;
using Decision = ModelPrefetch::Decision;

namespace {

constexpr qint64 megabytes = 1000 * 1000;
const ASRModelTarget v3 = ASRModelTarget::parakeet(ParakeetModel::v3);
const ASRModelTarget ultra = ASRModelTarget::parakeet(ParakeetModel::ultra);
const QByteArray v3HubPath = "ggml-org/parakeet-GGUF/resolve/main/parakeet-tdt-0.6b-v3-f16.bin";

struct PrefetchFixture {
    QTemporaryDir folder;
    LoopbackHttpServer server;
    ScopedModelSettings settings{[this] {
        ModelSettings s = settingsIn(folder, server.baseUrl(), server.baseUrl());
        s.modelMirrorEnabled = false;
        s.parakeetModel = ParakeetModel::v3;
        return s;
    }()};
    ModelPrefetch prefetch;
    Date now = Date::now();

    void publishV3()
    {
        const QString file = folder.path() + QStringLiteral("/hub-v3.bin");
        writeModelFile(file, 310 * megabytes);
        LoopbackHttpServer::Resource resource;
        resource.file = file;
        server.setResource(v3HubPath, resource);
    }

    bool settle()
    {
        return waitUntil([this] { return !prefetch.progress() && !ModelFetchGate::shared().isBusy(); });
    }

    void failOnce()
    {
        prefetch.start(v3);   // nothing published: the hub answers 404
        ASSERT_TRUE(settle());
        ASSERT_TRUE(prefetch.lastFailure().has_value());
    }
};

} // namespace

TEST(ModelPrefetch, DecisionsInTheirOrder)
{
    struct Case {
        const char *what;
        bool installed = false;
        bool running = false;
        bool autoDownload = true;
        bool cancelled = false;
        bool recording = false;
        bool transcribing = false;
        std::optional<double> failureSecondsAgo = std::nullopt;
        Decision decision = Decision::start;
    };
    const QList<Case> cases = {
        {.what = "installed", .installed = true, .cancelled = true, .recording = true, .decision = Decision::onDisk},
        {.what = "running", .running = true, .autoDownload = false, .decision = Decision::alreadyRunning},
        {.what = "automatic download off", .autoDownload = false, .recording = true, .decision = Decision::autoDownloadOff},
        {.what = "cancelled by the user", .cancelled = true, .recording = true, .decision = Decision::cancelledByUser},
        {.what = "recording", .recording = true, .transcribing = true, .decision = Decision::recording},
        {.what = "transcribing", .transcribing = true, .failureSecondsAgo = 10, .decision = Decision::transcribing},
        {.what = "failure 299 s ago", .failureSecondsAgo = 299, .decision = Decision::recentFailure},
        {.what = "failure 300 s ago", .failureSecondsAgo = 300, .decision = Decision::start},
        {.what = "nothing in the way", .decision = Decision::start},
    };
    for (const Case &c : cases) {
        PrefetchFixture f;
        f.settings.settings().autoDownloadModel = c.autoDownload;
        if (c.installed)
            writeModelFile(v3.modelFilePath(f.settings.settings()), 310 * megabytes);
        Date failedAt = f.now;
        if (c.failureSecondsAgo) {
            f.failOnce();
            failedAt = *f.prefetch.lastFailure();
        }
        std::unique_ptr<HeldGate> gate;
        if (c.running || c.cancelled) {
            gate = std::make_unique<HeldGate>();
            f.prefetch.start(v3);
            if (c.cancelled)
                f.prefetch.cancelDownload();
        }
        const Date at = failedAt.addingSeconds(c.failureSecondsAgo.value_or(0));
        EXPECT_EQ(f.prefetch.startIfNeeded(c.recording, c.transcribing, at, true), c.decision) << c.what;
        f.prefetch.cancelAndReset();
        gate.reset();
        ASSERT_TRUE(f.settle()) << c.what;
    }
    EXPECT_EQ(ModelPrefetch::decisionText(Decision::transcribing),
              QStringLiteral("идёт расшифровка — скачивание подождёт её окончания"));
}

TEST(ModelPrefetch, CheckDownloadsThenRemembersTheModel)
{
    PrefetchFixture f;
    f.publishV3();
    EXPECT_EQ(f.prefetch.startIfNeeded(false, false, f.now), Decision::start);
    EXPECT_EQ(f.prefetch.target(), v3);
    EXPECT_EQ(f.prefetch.startIfNeeded(false, false, f.now, true), Decision::alreadyRunning);
    ASSERT_TRUE(f.settle());
    EXPECT_TRUE(f.prefetch.done());
    EXPECT_EQ(f.prefetch.error(), std::nullopt);
    EXPECT_EQ(f.prefetch.knownReady(), v3);
    EXPECT_EQ(f.prefetch.settledTarget(), v3);
    EXPECT_TRUE(v3.isInstalled(f.settings.settings()));
    // Known to be ready: the disk is no longer asked.
    QFile::remove(v3.modelFilePath(f.settings.settings()));
    EXPECT_EQ(f.prefetch.startIfNeeded(false, false, f.now), Decision::onDisk);
}

TEST(ModelPrefetch, FailureBacksOffForThreeHundredSeconds)
{
    PrefetchFixture f;
    f.failOnce();
    EXPECT_EQ(f.prefetch.error(), QStringLiteral("Не удалось скачать: HTTP 404"));
    const Date failedAt = *f.prefetch.lastFailure();
    EXPECT_EQ(f.prefetch.startIfNeeded(false, false, failedAt.addingSeconds(299.9)), Decision::recentFailure);
    EXPECT_FALSE(f.prefetch.progress());
    f.publishV3();
    EXPECT_EQ(f.prefetch.startIfNeeded(false, false, failedAt.addingSeconds(300)), Decision::start);
    ASSERT_TRUE(f.settle());
    EXPECT_TRUE(f.prefetch.done());
    EXPECT_FALSE(f.prefetch.lastFailure());
}

TEST(ModelPrefetch, CancellationsAndDeletions)
{
    PrefetchFixture f;
    f.publishV3();
    {
        HeldGate gate;
        EXPECT_EQ(f.prefetch.startIfNeeded(false, false, f.now), Decision::start);
        f.prefetch.cancelDownload();
        EXPECT_FALSE(f.prefetch.progress());
        EXPECT_EQ(f.prefetch.cancelledTarget(), v3);
    }
    ASSERT_TRUE(f.settle());
    // The cancelled download's completion changed nothing, and no error is shown.
    EXPECT_EQ(f.prefetch.error(), std::nullopt);
    EXPECT_FALSE(f.prefetch.done());
    EXPECT_EQ(f.prefetch.startIfNeeded(false, false, f.now), Decision::cancelledByUser);
    // A check for another target forgets the mark.
    EXPECT_EQ(f.prefetch.startIfNeeded(true, false, f.now, false, ultra), Decision::recording);
    EXPECT_EQ(f.prefetch.cancelledTarget(), std::nullopt);

    // A recording stops the download without marking it; the next idle check starts again.
    {
        HeldGate gate;
        f.prefetch.start(v3);
        f.prefetch.cancelAndReset();
        EXPECT_EQ(f.prefetch.cancelledTarget(), std::nullopt);
    }
    ASSERT_TRUE(f.settle());
    EXPECT_FALSE(f.prefetch.done());
    EXPECT_EQ(f.prefetch.startIfNeeded(false, false, f.now), Decision::start);
    ASSERT_TRUE(f.settle());
    EXPECT_TRUE(f.prefetch.done());

    // After a deletion the check does not fetch the model again by itself.
    f.prefetch.deleteModel(v3);
    ASSERT_TRUE(waitUntil([&] { return f.prefetch.cancelledTarget() == v3; }));
    EXPECT_FALSE(QFile::exists(v3.folderURL(f.settings.settings())));
    EXPECT_EQ(f.prefetch.startIfNeeded(false, false, f.now), Decision::cancelledByUser);
    // The download button overrides the mark.
    f.prefetch.startSelectedNow();
    ASSERT_TRUE(f.settle());
    EXPECT_TRUE(v3.isInstalled(f.settings.settings()));
}

TEST(ModelPrefetch, ResetOnlyWhenIdle)
{
    PrefetchFixture f;
    f.failOnce();
    {
        HeldGate gate;
        f.prefetch.start(v3);
        f.prefetch.reset();
        EXPECT_TRUE(f.prefetch.lastFailure().has_value());
        f.prefetch.cancelAndReset();
    }
    ASSERT_TRUE(f.settle());
    f.prefetch.reset();
    EXPECT_FALSE(f.prefetch.lastFailure().has_value());
    EXPECT_EQ(f.prefetch.error(), std::nullopt);
    EXPECT_EQ(f.prefetch.settledTarget(), std::nullopt);
}

TEST(ModelPrefetch, SpeedIsSampledAndSmoothed)
{
    ModelPrefetch prefetch;
    const int g = prefetch.generation();
    const Date t0 = Date::fromSecondsSince1970(1000);
    const auto report = [](qint64 received) {
        return ModelProgressReport{0.5, received, 1000, ModelDownloadPhase::downloading(received, 1000)};
    };
    prefetch.applyProgress(g, report(100), t0);
    EXPECT_EQ(prefetch.speed(), std::nullopt);
    prefetch.applyProgress(g, report(400), t0.addingSeconds(0.3));   // too soon: progress only
    EXPECT_EQ(prefetch.speed(), std::nullopt);
    EXPECT_EQ(prefetch.phase(), ModelDownloadPhase::downloading(400, 1000));
    prefetch.applyProgress(g, report(600), t0.addingSeconds(1.0));
    EXPECT_EQ(prefetch.speed(), 500.0);
    prefetch.applyProgress(g, report(1600), t0.addingSeconds(2.0));
    EXPECT_EQ(prefetch.speed(), 0.4 * 1000.0 + 0.6 * 500.0);
    prefetch.applyProgress(g + 1, report(9000), t0.addingSeconds(3.0));   // another generation
    EXPECT_EQ(prefetch.speed(), 0.4 * 1000.0 + 0.6 * 500.0);

    ModelPrefetch counting;
    counting.applyProgress(counting.generation(), ModelProgressReport{0.2, 0, 0, ModelDownloadPhase::listing()}, t0);
    counting.applyProgress(counting.generation(), ModelProgressReport{0.4, 0, 0, std::nullopt}, t0.addingSeconds(5));
    EXPECT_EQ(counting.speed(), std::nullopt);
    EXPECT_EQ(counting.progress(), 0.4);
}

TEST(ModelPrefetch, InstallFromFile)
{
    PrefetchFixture f;
    const QString zip = f.folder.path() + QStringLiteral("/model.zip");
    writeZip(zip, {{QStringLiteral("parakeet-tdt-0.6b-v3/ggml-model.bin"), modelBytes()}});
    f.prefetch.installFromFile(zip, v3);
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(f.prefetch.error(),
              QStringLiteral("Не удалось установить из файла: Архив неполный (в наборе не хватает файлов) — скачайте его заново"));
    EXPECT_FALSE(f.prefetch.lastFailure().has_value());

    // A Whisper model of a size the catalogue does not know needs only a plausible 20 MB.
    const ASRModelTarget tiny = ASRModelTarget::whisper(QStringLiteral("openai_whisper-tiny"));
    const QString weights = f.folder.path() + QStringLiteral("/weights.bin");
    writeModelFile(weights, 21 * megabytes);
    const QString good = f.folder.path() + QStringLiteral("/tiny.zip");
    writeZip(good, {{QStringLiteral("openai_whisper-tiny/ggml-model.bin"), readAll(weights)}});
    f.prefetch.installFromFile(good, tiny);
    ASSERT_TRUE(f.settle());
    EXPECT_TRUE(f.prefetch.done());
    EXPECT_EQ(f.prefetch.error(), std::nullopt);
    EXPECT_EQ(f.prefetch.knownReady(), tiny);
    EXPECT_TRUE(tiny.isInstalled(f.settings.settings()));
}

TEST(ModelPrefetch, ANewerActionWinsOverAnInstallationThatStillRuns)
{
    PrefetchFixture f;
    f.settings.settings().parakeetModel = ParakeetModel::ultra;
    const QString zip = f.folder.path() + QStringLiteral("/model.zip");
    writeZip(zip, {{QStringLiteral("parakeet-tdt-0.6b-v3/ggml-model.bin"), modelBytes()}});
    {
        HeldGate gate;
        f.prefetch.installFromFile(zip, v3);
        EXPECT_EQ(f.prefetch.target(), v3);
        // The running action concerns another target: the check starts Ultra, which queues
        // behind the installation.
        EXPECT_EQ(f.prefetch.startIfNeeded(false, false, f.now), Decision::start);
        EXPECT_EQ(f.prefetch.target(), ultra);
        EXPECT_EQ(ModelFetchGate::shared().waitingCount(), 2);
    }
    ASSERT_TRUE(f.settle());
    // Only the newest action reports: the installation's failure is dropped.
    EXPECT_EQ(f.prefetch.error(), QStringLiteral("Не удалось скачать: Модель Parakeet Ultra не опубликована на HuggingFace "
                                                 "в формате ggml — её можно получить только с зеркала или из файла"));
    EXPECT_EQ(f.prefetch.settledTarget(), ultra);
}
