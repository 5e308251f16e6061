#include "EchoMeeting.h"
#include "TestSupport.h"

#include "health/PipelineDiagnostics.h"
#include "pipeline/FarEndEchoStage.h"
#include "settings/AppSettings.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;

namespace {

QString maskedElapsed(QString line)
{
    static const QRegularExpression elapsed(u"за -?\\d+\\.\\d с$"_s);
    return line.replace(elapsed, u"за … с"_s);
}

class FarEndEcho : public ::testing::Test {
protected:
    AppSettings::StoreOverride settings;
    QTemporaryDir data;
    void SetUp() override { AppSettings::StorageLocation::setCustomDataDirectory(data.path()); }
    void TearDown() override { AppSettings::StorageLocation::setCustomDataDirectory(std::nullopt); }
};

} // namespace

TEST_F(FarEndEcho, AnswersAreAppliedAndLogged)
{
    const QList<DiarizedSpan> spans{{0, 2, u"a"_s, {}}, {3, 4.5, u"b"_s, {}}, {5, 6, u"a"_s, {}}};
    struct Case {
        const char *name;
        std::optional<FarEcho::Detection> detection;
        QList<QString> kept;
        QString line;
    };
    FarEcho::LagEstimate estimate;
    estimate.lag = 0.5;
    estimate.votes = 7;
    estimate.strongWindows = 9;
    estimate.windows = 12;
    estimate.gain = -12.3f;
    const Case cases[] = {
        {"no detection", std::nullopt, {u"a"_s, u"b"_s, u"a"_s}, u"Обратное эхо: не найдено, за … с"_s},
        {"no span is echo", FarEcho::Detection{estimate, {false, false, false}}, {u"a"_s, u"b"_s, u"a"_s},
         u"Обратное эхо: сдвиг 0.50 с найден, но спанов-эха нет, за … с"_s},
        {"two spans are echo", FarEcho::Detection{estimate, {true, false, true}}, {u"b"_s},
         u"Обратное эхо (голос «Я» вернулся из динамиков собеседника): сдвиг 0.50 с, тише на 12 дБ, окон 7/9 — убрано "
         u"спанов 2 (3.0 с), за … с"_s},
    };
    for (const Case &c : cases) {
        PipelineDiagnostics diagnostics;
        const FarEndEchoStage::Outcome outcome = FarEndEchoStage::apply(spans, c.detection, Date::now(), diagnostics);
        QList<QString> kept;
        for (const DiarizedSpan &span : outcome.spans)
            kept.append(span.speakerId);
        EXPECT_EQ(kept, c.kept) << c.name;
        ASSERT_EQ(diagnostics.lines().size(), 1) << c.name;
        EXPECT_EQ(maskedElapsed(diagnostics.lines()[0]), c.line) << c.name;
    }
}

TEST_F(FarEndEcho, TheOwnersVoiceReturningQuieterAndLaterIsDropped)
{
    QTemporaryDir folder;
    EchoMeetingSpec spec;
    spec.returned = EchoMeetingSpec::Echo{-12, 0.5, 240, 480};
    const EchoMeetingScript script = writeEchoMeeting(folder.path(), spec);
    ASSERT_FALSE(script.micPath.isEmpty());
    ASSERT_FALSE(script.returnedStretches.isEmpty());

    QList<DiarizedSpan> spans;
    for (const TimeSpan &turn : script.otherTurns)
        spans.append({turn.first, turn.second, u"other"_s, {}});
    for (const TimeSpan &returned : script.returnedStretches)
        spans.append({returned.first, returned.second, u"returned"_s, {}});
    const std::optional<FarEcho::Detection> detection =
        runSync(FarEndEchoStage::detect(script.micPath, script.systemPath, spans), std::chrono::minutes(4));
    ASSERT_TRUE(detection);
    PipelineDiagnostics diagnostics;
    const FarEndEchoStage::Outcome outcome = FarEndEchoStage::apply(spans, detection, Date::now(), diagnostics);
    EXPECT_EQ(outcome.removed, script.returnedStretches.size());
    for (const DiarizedSpan &span : outcome.spans)
        EXPECT_EQ(span.speakerId, u"other"_s) << span.start;
    ASSERT_EQ(diagnostics.lines().size(), 1);
    EXPECT_NEAR(detection->estimate.lag, 0.5, 0.04);
    EXPECT_NEAR(detection->estimate.gain, -12, 2.0);
    EXPECT_TRUE(diagnostics.lines()[0].startsWith(
        u"Обратное эхо (голос «Я» вернулся из динамиков собеседника): сдвиг "_s
        + QString::asprintf("%.2f с, тише на %.0f дБ", detection->estimate.lag, -double(detection->estimate.gain))))
        << diagnostics.lines()[0].toStdString();
}
