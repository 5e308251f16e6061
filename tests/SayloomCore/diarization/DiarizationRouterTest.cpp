#include "diarization/DiarizationRouter.h"
#include "diarization/OfflineDiarizationService.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

using namespace sayloom;
using sayloom::testing::runSync;
using Fallback = DiarizationRouter::Fallback;

namespace {

const QList<DiarizedSpan> pyannoteSpans{{0, 2, u"1"_qs, {1, 0}}, {2, 4, u"2"_qs, {0, 1}}};
const QList<DiarizedSpan> offlineSpans{{0, 4, u"SPEAKER_00"_qs, {1, 1}}};
const QList<DiarizedSpan> nemotronSpans{{0, 4, u"0"_qs, {1, 0}}};

// Fake engines: each records its calls and answers what the test sets. The router is the unit
// here; the engines behind it have their own tests.
struct Engines {
    bool offlinePresent = true;
    std::function<QList<DiarizedSpan>()> offline = [] { return offlineSpans; };
    std::optional<Date> stamp;
    std::function<NemotronOutput()> nemotron = [] { return NemotronOutput{nemotronSpans, {{0, 20.0}}, 4, false}; };
    Date clock = Date::fromSecondsSince1970(36000);
    int pyannoteRuns = 0;
    bool lastReset = false;
    int offlineRuns = 0;
    int nemotronRuns = 0;
    int nemotronMade = 0;
    double pyannoteReport = 0.3;   // pyannote reports this and then 1.0
    double offlineReport = -1;     // offline reports this before it answers, when set

    DiarizationRouter router()
    {
        return DiarizationRouter(
            [this](QString, bool reset, DiarizationProgress progress) -> QCoro::Task<QList<DiarizedSpan>> {
                ++pyannoteRuns;
                lastReset = reset;
                if (progress) {
                    progress(DiarizationUpdate::progress(pyannoteReport));
                    progress(DiarizationUpdate::progress(1.0));
                }
                co_return pyannoteSpans;
            },
            [this] {
                ++nemotronMade;
                return DiarizationRouter::NemotronRunner(
                    [this](QString, DiarizationProgress) -> QCoro::Task<NemotronOutput> {
                        ++nemotronRuns;
                        co_return nemotron();
                    });
            },
            [this] { return stamp; },
            [this]() -> std::optional<DiarizationRouter::OfflineRunner> {
                if (!offlinePresent)
                    return std::nullopt;
                return DiarizationRouter::OfflineRunner(
                    [this](QString, DiarizationProgress progress) -> QCoro::Task<QList<DiarizedSpan>> {
                        ++offlineRuns;
                        if (offlineReport >= 0 && progress)
                            progress(DiarizationUpdate::progress(offlineReport));
                        co_return offline();
                    });
            },
            [this] { return clock; });
    }
};

DiarizationRouter::Outcome diarize(DiarizationRouter &router, DiarizerEngine engine, bool reset = false,
                                   DiarizationProgress progress = {})
{
    return runSync(router.diarize(u"/tmp/call.m4a"_qs, reset, engine, std::move(progress)));
}

const QString weights = u" preset=c128-split-w8a8 weights=ga-2026-09-23"_qs;

} // namespace

TEST(DiarizationRouter, OfflineWithoutModelsFallsBackToPyannoteWithAReset)
{
    Engines engines;
    engines.offlinePresent = false;
    auto router = engines.router();
    const auto outcome = diarize(router, DiarizerEngine::offline, false);
    EXPECT_EQ(outcome.spans, pyannoteSpans);
    EXPECT_EQ(outcome.engine, DiarizerEngine::pyannote);
    EXPECT_EQ(outcome.fallback, Fallback::offlineModelMissing());
    EXPECT_TRUE(engines.lastReset);
    EXPECT_EQ(outcome.logLine(), u"Диаризатор: diarizer=pyannote fallback=offline-model-missing (моделей стандартного "
                                 u"диаризатора нет в приложении — работает прежний (pyannote 3.1))"_qs);
}

TEST(DiarizationRouter, AFailedOfflineLoadWaitsAnHourBeforeTheNextTry)
{
    Engines engines;
    engines.offline = []() -> QList<DiarizedSpan> {
        throw OfflineDiarizationService::LoadFailure(u"модели офлайн-диаризатора нет в бандле"_qs);
    };
    auto router = engines.router();
    const auto first = diarize(router, DiarizerEngine::offline);
    EXPECT_EQ(first.fallback, Fallback::offlineFailed(u"модели офлайн-диаризатора нет в бандле"_qs));
    engines.clock = engines.clock.addingSeconds(3599);
    const auto second = diarize(router, DiarizerEngine::offline);
    EXPECT_EQ(second.fallback, Fallback::offlineFailed(u"модели не загрузились при прошлой попытке"_qs));
    EXPECT_EQ(engines.offlineRuns, 1);
    engines.clock = engines.clock.addingSeconds(1);
    engines.offline = [] { return offlineSpans; };
    const auto third = diarize(router, DiarizerEngine::offline);
    EXPECT_EQ(engines.offlineRuns, 2);
    EXPECT_EQ(third.engine, DiarizerEngine::offline);
    EXPECT_EQ(third.logLine(), u"Диаризатор: diarizer=offline fallback=none"_qs);
}

TEST(DiarizationRouter, OtherOfflineErrorsAndEmptyResultsFallBackWithoutTheWait)
{
    Engines engines;
    engines.offline = []() -> QList<DiarizedSpan> { throw SimpleError(u"Файл не читается."_qs); };
    auto router = engines.router();
    EXPECT_EQ(diarize(router, DiarizerEngine::offline).fallback, Fallback::offlineFailed(u"Файл не читается."_qs));
    engines.offline = [] { return QList<DiarizedSpan>{}; };
    EXPECT_EQ(diarize(router, DiarizerEngine::offline).fallback, Fallback::offlineNoSpans());
    EXPECT_EQ(engines.offlineRuns, 2);
}

TEST(DiarizationRouter, ProgressContinuesFromWhereTheFailedEngineStopped)
{
    Engines engines;
    engines.offline = [] { return QList<DiarizedSpan>{}; };
    engines.offlineReport = 0.7;
    auto router = engines.router();
    QList<double> reports;
    diarize(router, DiarizerEngine::offline, false, [&reports](const DiarizationUpdate &update) {
        reports.append(update.fraction().value_or(-1));
    });
    ASSERT_EQ(reports.size(), 3);
    EXPECT_DOUBLE_EQ(reports[0], 0.7);
    EXPECT_NEAR(reports[1], 0.79, 1e-12);
    EXPECT_DOUBLE_EQ(reports[2], 1.0);
}

TEST(DiarizationRouter, NemotronFallbacks)
{
    Engines engines;
    auto router = engines.router();
    // No weights.
    auto outcome = diarize(router, DiarizerEngine::nemotron);
    EXPECT_EQ(outcome.fallback, Fallback::modelMissing());
    EXPECT_EQ(outcome.logLine(), u"Диаризатор: diarizer=pyannote"_qs + weights
                                     + u" fallback=model-missing (модели Nemotron нет на диске — работает прежний "
                                       u"диаризатор)"_qs);
    // Four slots of at least 15 s: saturated.
    engines.stamp = Date::fromSecondsSince1970(100);
    engines.nemotron = [] { return NemotronOutput{nemotronSpans, {{0, 15}, {1, 20}, {2, 15}, {3, 30}}, 4, false}; };
    outcome = diarize(router, DiarizerEngine::nemotron);
    EXPECT_EQ(outcome.fallback, Fallback::saturated(4));
    EXPECT_EQ(outcome.fallback->reason(),
              u"заняты все 4 голосов Nemotron — вероятно, людей больше; прежний диаризатор"_qs);
    // One slot short of 15 s: the Nemotron spans are used.
    engines.nemotron = [] { return NemotronOutput{nemotronSpans, {{0, 15}, {1, 20}, {2, 14.9}, {3, 30}}, 4, false}; };
    outcome = diarize(router, DiarizerEngine::nemotron);
    EXPECT_EQ(outcome.fallback, std::nullopt);
    EXPECT_EQ(outcome.spans, nemotronSpans);
    EXPECT_EQ(engines.nemotronMade, 1);
    // A failed load blocks these weights until others are installed.
    engines.nemotron = []() -> NemotronOutput { throw NemotronLoadFailure(u"файл повреждён"_qs); };
    outcome = diarize(router, DiarizerEngine::nemotron);
    EXPECT_EQ(outcome.fallback, Fallback::failed(u"модель не загрузилась: файл повреждён"_qs));
    EXPECT_FALSE(router.hasCachedNemotron());
    const int runs = engines.nemotronRuns;
    outcome = diarize(router, DiarizerEngine::nemotron);
    EXPECT_EQ(outcome.fallback,
              Fallback::failed(u"модель не загрузилась при прошлой попытке — переустановите её"_qs));
    EXPECT_EQ(engines.nemotronRuns, runs);
    engines.stamp = Date::fromSecondsSince1970(200);
    engines.nemotron = [] { return NemotronOutput{nemotronSpans, {{0, 20.0}}, 4, false}; };
    EXPECT_EQ(diarize(router, DiarizerEngine::nemotron).fallback, std::nullopt);
    EXPECT_EQ(engines.nemotronRuns, runs + 1);
}

TEST(DiarizationRouter, HybridWithoutWeightsKeepsThePyannoteSpansAndTheWeightsPart)
{
    Engines engines;
    auto router = engines.router();
    const auto outcome = diarize(router, DiarizerEngine::hybrid);
    EXPECT_EQ(outcome.spans, pyannoteSpans);
    EXPECT_EQ(outcome.engine, DiarizerEngine::pyannote);
    EXPECT_EQ(outcome.relabeled, std::nullopt);
    EXPECT_TRUE(outcome.logLine().contains(weights));
}

TEST(DiarizationRouter, HybridSuccessLogsTheRelabelling)
{
    Engines engines;
    engines.stamp = Date::fromSecondsSince1970(100);
    auto router = engines.router();
    const auto outcome = diarize(router, DiarizerEngine::hybrid);
    EXPECT_EQ(outcome.engine, DiarizerEngine::hybrid);
    EXPECT_EQ(outcome.relabeled, (DiarizationRouter::Relabeled{0, 0.0}));
    EXPECT_EQ(outcome.logLine(), u"Диаризатор: diarizer=hybrid"_qs + weights
                                     + u" fallback=none relabeled=0 (0 с речи перенесено по согласию Nemotron и голоса)"_qs);
    // The Nemotron runner stays cached for hybrid and is dropped by a pyannote request.
    EXPECT_TRUE(router.hasCachedNemotron());
    diarize(router, DiarizerEngine::pyannote, true);
    EXPECT_FALSE(router.hasCachedNemotron());
    EXPECT_TRUE(engines.lastReset);
}

TEST(DiarizationRouter, LoggedEngineReadsTheLastLine)
{
    const QString log = u"Диаризатор: diarizer=offline fallback=none\nчто-то\nДиаризатор: diarizer=pyannote\nдальше"_qs;
    EXPECT_EQ(DiarizationRouter::loggedEngine(log), DiarizerEngine::pyannote);
    EXPECT_EQ(DiarizationRouter::loggedEngine(u"Диаризатор: diarizer=whisper fallback=none"_qs), std::nullopt);
    EXPECT_EQ(DiarizationRouter::loggedEngine(std::nullopt), std::nullopt);
    EXPECT_EQ(DiarizationRouter::loggedEngine(u"без строки"_qs), std::nullopt);
    EXPECT_EQ(DiarizationRouter::loggedEngine(u"Диаризатор: diarizer=hybrid"_qs), DiarizerEngine::hybrid);
}
