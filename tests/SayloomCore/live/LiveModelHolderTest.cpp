#include "live/LiveModelHolder.h"
#include "live/LiveParakeetDecoder.h"
#include "speech/ModelFetchGate.h"
#include "speech/SpeechModelFiles.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QTemporaryDir>

#include <cmath>

using namespace sayloom;
using namespace sayloom::testing;

namespace {

// The model files of an isolated models folder. Fetching is the one seam recorded here: the live
// chain must never ask for it, and no download can run in a test.
class IsolatedModelFiles : public SpeechModelFiles {
public:
    QCoro::Task<> fetchParakeet(ParakeetModel model, FractionProgressHandler) override
    {
        fetched.append(model);
        co_return;
    }

    void install(ParakeetModel model) const
    {
        const QString file = parakeetModelFile(model);
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile::copy(testModelPath(QStringLiteral("tiny-parakeet.bin")), file);
    }

    QList<ParakeetModel> fetched;
};

QCoro::Task<> waitForFuture(QFuture<void> future)
{
    co_await future;
}

// A grace wait that ends only when the test says so.
struct HeldSleep {
    std::shared_ptr<QPromise<void>> promise = std::make_shared<QPromise<void>>();
    int started = 0;

    HeldSleep() { promise->start(); }
    LiveModelHolder::Sleep function()
    {
        return [this](double) {
            ++started;
            return waitForFuture(promise->future());
        };
    }
    void end() { promise->finish(); }
};

QCoro::Task<bool> answer(bool value)
{
    co_return value;
}

QCoro::Task<std::pair<LiveModelHolder::Models, LiveModelHolder::Models>> acquireTwice(LiveModelHolder &holder,
                                                                                     ParakeetModel model)
{
    QCoro::Task<LiveModelHolder::Models> first = holder.acquire(model);
    QCoro::Task<LiveModelHolder::Models> second = holder.acquire(model);
    LiveModelHolder::Models a = co_await first;
    LiveModelHolder::Models b = co_await second;
    co_return std::make_pair(a, b);
}

class LiveModels : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        models = std::make_shared<IsolatedModelFiles>();
        models->setModelsFolder(folder.filePath(QStringLiteral("models")));
    }

    std::shared_ptr<LiveModelHolder> makeHolder(double grace, LiveModelHolder::Sleep sleep = {})
    {
        LiveModelHolder::Configuration configuration;
        configuration.load = LiveModelHolder::standardLoader(models, &gate,
                                                             [this](const QString &line) { logLines.append(line); });
        configuration.releaseGrace = grace;
        configuration.sleep = std::move(sleep);
        return LiveModelHolder::create(configuration);
    }

    QTemporaryDir folder;
    ModelFetchGate gate;
    std::shared_ptr<IsolatedModelFiles> models;
    QStringList logLines;
};

} // namespace

TEST_F(LiveModels, TwoSessionsAtOnceShareOneLoad)
{
    models->install(ParakeetModel::v3);
    auto holder = makeHolder(10);
    const auto [a, b] = runSync(acquireTwice(*holder, ParakeetModel::v3));
    ASSERT_TRUE(a);
    EXPECT_EQ(a, b);
    ASSERT_EQ(logLines.size(), 1);
    EXPECT_TRUE(logLines[0].startsWith(QStringLiteral("ЖИВАЯ РАСШИФРОВКА модель Parakeet v3 загружена (звонок): ожидание замка ")))
        << logLines[0].toStdString();
    const LiveModelHolder::Status status = runSync(holder->status());
    EXPECT_EQ(status.users, 2);
    EXPECT_EQ(status.resident, ParakeetModel::v3);
}

TEST_F(LiveModels, AReleaseFollowedByAnAcquireWithinTheGraceLoadsNothing)
{
    models->install(ParakeetModel::v3);
    HeldSleep sleep;
    auto holder = makeHolder(10, sleep.function());
    const LiveModelHolder::Models first = runSync(holder->acquire(ParakeetModel::v3));
    runSync(holder->release());
    ASSERT_EQ(sleep.started, 1);
    const LiveModelHolder::Models again = runSync(holder->acquire(ParakeetModel::v3));
    EXPECT_EQ(first, again);
    EXPECT_EQ(logLines.size(), 1);

    sleep.end();   // the pending drop wakes and finds the model in use
    ASSERT_TRUE(waitUntil([&] { return runSync(holder->status()).dropChecks == 1; }));
    EXPECT_EQ(runSync(holder->status()).resident, ParakeetModel::v3);
}

TEST_F(LiveModels, AReleaseWithNoUsersLeavesZeroAndDropsAfterTheGrace)
{
    models->install(ParakeetModel::v3);
    HeldSleep sleep;
    auto holder = makeHolder(10, sleep.function());
    runSync(holder->release());
    EXPECT_EQ(runSync(holder->status()).users, 0);
    EXPECT_EQ(sleep.started, 1);

    runSync(holder->acquire(ParakeetModel::v3));
    auto quick = makeHolder(0);
    runSync(quick->acquire(ParakeetModel::v3));
    runSync(quick->release());   // no grace: gone at once
    EXPECT_FALSE(runSync(quick->status()).resident);
}

TEST_F(LiveModels, AnUnusedModelMakesWayForAnotherBeforeItLoads)
{
    models->install(ParakeetModel::v3);
    models->install(ParakeetModel::ultra);
    HeldSleep sleep;
    auto holder = makeHolder(10, sleep.function());
    std::weak_ptr<parakeet_context> v3 = runSync(holder->acquire(ParakeetModel::v3));
    runSync(holder->release());
    EXPECT_FALSE(v3.expired());   // still resident during the grace
    const LiveModelHolder::Models ultra = runSync(holder->acquire(ParakeetModel::ultra));
    EXPECT_TRUE(v3.expired());
    EXPECT_EQ(runSync(holder->status()).resident, ParakeetModel::ultra);
    EXPECT_EQ(logLines.size(), 2);
}

TEST_F(LiveModels, AWarmUpLeavesNothingBehindAndRunsOncePerModel)
{
    models->install(ParakeetModel::v3);
    auto holder = makeHolder(10);
    // Refused by its condition: silent, and may be repeated.
    const LiveModelHolder::Condition no = [] { return answer(false); };
    runSync(holder->prewarm(ParakeetModel::v3, no));
    EXPECT_TRUE(logLines.isEmpty());
    LiveModelHolder::Status status = runSync(holder->status());
    EXPECT_FALSE(status.resident);
    EXPECT_TRUE(status.attempted.empty());

    const LiveModelHolder::Condition yes = [] { return answer(true); };
    runSync(holder->prewarm(ParakeetModel::v3, yes));
    EXPECT_EQ(logLines.size(), 1);
    EXPECT_TRUE(logLines[0].contains(QStringLiteral("(прогрев)")));
    status = runSync(holder->status());
    EXPECT_FALSE(status.resident);   // no session shares it
    EXPECT_EQ(status.attempted.count(ParakeetModel::v3), 1u);
    runSync(holder->prewarm(ParakeetModel::v3, yes));
    EXPECT_EQ(logLines.size(), 1);
}

TEST_F(LiveModels, AMissingModelIsRefusedWithoutAnyDownload)
{
    auto holder = makeHolder(10);
    try {
        runSync(holder->acquire(ParakeetModel::ultra));
        FAIL() << "a missing model loaded";
    } catch (const LiveModelError &error) {
        EXPECT_EQ(error.kind(), LiveModelError::Kind::notCached);
        EXPECT_STREQ(error.what(), "модель распознавания не найдена в кэше");
    }
    EXPECT_TRUE(models->fetched.isEmpty());
    EXPECT_EQ(runSync(holder->status()).users, 0);
    EXPECT_TRUE(logLines.isEmpty());
}

TEST_F(LiveModels, TheDecoderSkipsSilenceAndReleasesOnce)
{
    models->install(ParakeetModel::v3);
    auto holder = makeHolder(0);
    auto decoder = std::make_shared<LiveParakeetDecoder>(holder, 2);
    runSync(decoder->decode(std::vector<float>(8000, 0.5f), 0));   // nothing loaded: nothing run
    EXPECT_EQ(decoder->recognizedPhraseCount(), 0);
    runSync(decoder->load(ParakeetModel::v3));
    EXPECT_EQ(runSync(holder->status()).users, 1);

    const LiveDecodeResult silent = runSync(decoder->decode(std::vector<float>(16000, 0.009f), 3.0));
    EXPECT_TRUE(silent.segments.isEmpty());
    EXPECT_EQ(decoder->recognizedPhraseCount(), 0);

    std::vector<float> shortSpeech(3200);
    for (size_t i = 0; i < shortSpeech.size(); ++i)
        shortSpeech[i] = 0.3f * float(std::sin(double(i) * 0.07));
    const LiveDecodeResult heard = runSync(decoder->decode(shortSpeech, 3.0));
    EXPECT_EQ(decoder->recognizedPhraseCount(), 1);
    for (const TranscriptSegment &segment : heard.segments)
        EXPECT_GE(segment.start, 3.0);

    runSync(decoder->close());
    runSync(decoder->close());
    const LiveModelHolder::Status status = runSync(holder->status());
    EXPECT_EQ(status.users, 0);
    EXPECT_FALSE(status.resident);
}
