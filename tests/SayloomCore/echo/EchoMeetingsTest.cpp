// The detectors and the microphone echo pass on generated two-track meetings: real ".m4a" tracks
// of espeak-ng speech with leaks, returns, loops and clean ("headphones") recordings.

#include "EchoMeeting.h"
#include "EchoTestLines.h"
#include "TestSupport.h"

#include "echo/FarEcho.h"
#include "echo/MicEchoPass.h"
#include "echo/NearEcho.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>

using namespace sayloom;
using namespace Qt::StringLiterals;
using sayloom::testing::EchoMeetingScript;
using sayloom::testing::EchoMeetingSpec;
using sayloom::testing::runSync;
using sayloom::testing::sameLines;
using sayloom::testing::wordCount;
using sayloom::testing::writeEchoMeeting;

namespace {

const QList<NearEcho::Span> thirds{{0, 240}, {240, 480}, {480, 720}};

std::string describe(const NearEcho::Verdict &verdict)
{
    if (!verdict.estimate)
        return verdict.confirmed ? "no estimate, confirmed" : "no estimate";
    const NearEcho::Estimate &e = *verdict.estimate;
    return QString::asprintf("lag %.3f gain %.2f votes %lld/%lld of %lld micOnly %.3f systemOnly %.3f %s", e.lag,
                             double(e.gain), (long long)e.votes, (long long)e.strongWindows, (long long)e.windows,
                             e.micOnly, e.systemOnly, verdict.confirmed ? "confirmed" : "not confirmed")
        .toStdString();
}

constexpr auto detectorTime = std::chrono::minutes(14);

std::optional<QList<NearEcho::Verdict>> nearVerdicts(const EchoMeetingScript &script)
{
    return runSync(NearEcho::detect(script.micPath, script.systemPath, thirds, NearEcho::Params{}), detectorTime);
}

std::optional<NearEcho::Verdict> wholeVerdict(const EchoMeetingScript &script)
{
    return runSync(NearEcho::detectWhole(script.micPath, script.systemPath, NearEcho::Params{}), detectorTime);
}

std::optional<FarEcho::Detection> farDetection(const EchoMeetingScript &script, const QList<FarEcho::Span> &spans)
{
    return runSync(FarEcho::detect(script.micPath, script.systemPath, spans, FarEcho::Params{}), detectorTime);
}

struct Leak {
    double gainDB;
    double delay;
};

std::string leakName(const ::testing::TestParamInfo<Leak> &info)
{
    return QString::asprintf("gain%.0f_delay%.0fms", -info.param.gainDB, info.param.delay * 1000).toStdString();
}

const std::vector<Leak> nearLeaks{{-18, 0.04}, {-18, 0.1}, {-18, 0.18}, {-24, 0.04}, {-24, 0.1},
                                  {-24, 0.18}, {-30, 0.04}, {-30, 0.1}, {-30, 0.18}};
const std::vector<Leak> farReturns{{-18, 0.25}, {-18, 0.6}, {-18, 1.5}, {-24, 0.25}, {-24, 0.6},
                                   {-24, 1.5},  {-30, 0.25}, {-30, 0.6}, {-30, 1.5}};

class NearLeakMeeting : public ::testing::TestWithParam<Leak> {};
class FarReturnMeeting : public ::testing::TestWithParam<Leak> {};

} // namespace

TEST_P(NearLeakMeeting, OnlyTheLeakWindowHasACopyWithItsDelayAndAttenuation)
{
    QTemporaryDir folder;
    EchoMeetingSpec spec;
    spec.leak = EchoMeetingSpec::Echo{GetParam().gainDB, GetParam().delay, 240, 480};
    const EchoMeetingScript script = writeEchoMeeting(folder.path(), spec);
    ASSERT_FALSE(script.micPath.isEmpty());

    const std::optional<QList<NearEcho::Verdict>> verdicts =
        nearVerdicts(script);
    ASSERT_TRUE(verdicts);
    ASSERT_EQ(verdicts->size(), 3);
    const NearEcho::Verdict &leak = (*verdicts)[1];
    ASSERT_TRUE(leak.estimate) << describe(leak);
    EXPECT_NEAR(leak.estimate->lag, GetParam().delay, 0.04) << describe(leak);
    EXPECT_NEAR(leak.estimate->gain, GetParam().gainDB, 2.0) << describe(leak);
    EXPECT_TRUE(leak.confirmed) << describe(leak);
    EXPECT_FALSE((*verdicts)[0].estimate) << describe((*verdicts)[0]);
    EXPECT_FALSE((*verdicts)[2].estimate) << describe((*verdicts)[2]);

    const std::optional<NearEcho::Verdict> whole =
        wholeVerdict(script);
    ASSERT_TRUE(whole);
    EXPECT_TRUE(whole->confirmed) << describe(*whole);
}

INSTANTIATE_TEST_SUITE_P(Levels, NearLeakMeeting, ::testing::ValuesIn(nearLeaks), leakName);

TEST_P(FarReturnMeeting, FindsTheReturnAndMarksExactlyTheReturnedStretches)
{
    QTemporaryDir folder;
    EchoMeetingSpec spec;
    spec.returned = EchoMeetingSpec::Echo{GetParam().gainDB, GetParam().delay, 240, 480};
    const EchoMeetingScript script = writeEchoMeeting(folder.path(), spec);
    ASSERT_FALSE(script.micPath.isEmpty());
    ASSERT_FALSE(script.returnedStretches.isEmpty());

    const QList<FarEcho::Span> spans = script.otherTurns + script.returnedStretches;
    const std::optional<FarEcho::Detection> detection =
        farDetection(script, spans);
    ASSERT_TRUE(detection);
    const FarEcho::LagEstimate &estimate = detection->estimate;
    EXPECT_NEAR(estimate.lag, GetParam().delay, 0.04);
    EXPECT_NEAR(estimate.gain, GetParam().gainDB, 2.0);
    ASSERT_EQ(detection->echo.size(), spans.size());
    for (qsizetype i = 0; i < spans.size(); ++i)
        EXPECT_EQ(detection->echo[i], i >= script.otherTurns.size())
            << "span " << spans[i].first << "–" << spans[i].second;
}

INSTANTIATE_TEST_SUITE_P(Levels, FarReturnMeeting, ::testing::ValuesIn(farReturns), leakName);

TEST(FarReturnMeeting, AReturnAfterATenthOfASecondIsBelowTheTrustedRange)
{
    QTemporaryDir folder;
    EchoMeetingSpec spec;
    spec.returned = EchoMeetingSpec::Echo{-18, 0.1, 240, 480};
    const EchoMeetingScript script = writeEchoMeeting(folder.path(), spec);
    ASSERT_FALSE(script.micPath.isEmpty());
    const QList<FarEcho::Span> spans = script.otherTurns + script.returnedStretches;
    const std::optional<FarEcho::Detection> detection = farDetection(script, spans);
    EXPECT_FALSE(detection) << detection->estimate.lag;
    // It is the floor of the trusted lags that refuses it: searched from 20 ms on, the return shows.
    FarEcho::Params earlier;
    earlier.lagMin = 0.02;
    const std::optional<FarEcho::Detection> early =
        runSync(FarEcho::detect(script.micPath, script.systemPath, spans, earlier), detectorTime);
    ASSERT_TRUE(early);
    EXPECT_NEAR(early->estimate.lag, 0.1, 0.04);
}

TEST(HeadphonesMeeting, NoEstimateNoDetectionNothingConfirmed)
{
    QTemporaryDir folder;
    const EchoMeetingScript script = writeEchoMeeting(folder.path(), EchoMeetingSpec{});
    ASSERT_FALSE(script.micPath.isEmpty());

    const std::optional<QList<NearEcho::Verdict>> verdicts =
        nearVerdicts(script);
    ASSERT_TRUE(verdicts);
    ASSERT_EQ(verdicts->size(), 3);
    for (const NearEcho::Verdict &verdict : *verdicts)
        EXPECT_EQ(verdict, NearEcho::Verdict{}) << describe(verdict);
    const std::optional<NearEcho::Verdict> whole =
        wholeVerdict(script);
    ASSERT_TRUE(whole);
    EXPECT_EQ(*whole, NearEcho::Verdict{}) << describe(*whole);

    const std::optional<FarEcho::Detection> far = farDetection(script, script.otherTurns);
    EXPECT_FALSE(far);
}

TEST(LoopMeeting, ACopyWithoutTheOwnerIsNotConfirmedAndRaisesEverySpansFloor)
{
    QTemporaryDir folder;
    EchoMeetingSpec spec;
    spec.loop = true;
    const EchoMeetingScript script = writeEchoMeeting(folder.path(), spec);
    ASSERT_FALSE(script.micPath.isEmpty());

    const std::optional<QList<NearEcho::Verdict>> verdicts =
        nearVerdicts(script);
    ASSERT_TRUE(verdicts);
    ASSERT_EQ(verdicts->size(), 3);
    for (const NearEcho::Verdict &verdict : *verdicts) {
        ASSERT_TRUE(verdict.estimate) << describe(verdict);
        EXPECT_LT(verdict.estimate->micOnly, 0.01) << describe(verdict);
        EXPECT_NEAR(verdict.estimate->lag, 0.04, 0.04) << describe(verdict);
        EXPECT_FALSE(verdict.confirmed) << describe(verdict);
    }
    const std::optional<NearEcho::Verdict> whole =
        wholeVerdict(script);
    ASSERT_TRUE(whole);
    EXPECT_FALSE(whole->confirmed) << describe(*whole);

    // Beside a loop, a span stays confirmed only with at least 20 % solo speech of the owner.
    NearEcho::Estimate owner{0.1, 10, 10, 20, -12.0f, 0.15, 0.1};
    const NearEcho::Verdict fifteen{owner, true};
    owner.micOnly = 0.25;
    const NearEcho::Verdict twentyFive{owner, true};
    const QList<NearEcho::Verdict> settled =
        NearEcho::settleVerdicts(*verdicts + QList{fifteen, twentyFive}, NearEcho::Verdict{owner, true}, {});
    EXPECT_FALSE(settled[3].confirmed);
    EXPECT_TRUE(settled[4].confirmed);
}

namespace {

// The microphone echo pass as the transcription run calls it, on one meeting's lines.
MicEchoPass::Outcome passOver(const EchoMeetingScript &lines, const QString &micPath, const QString &systemPath)
{
    return runSync(MicEchoPass::run(lines.micLines, lines.others, true, MicEchoPass::trackConfirmation(micPath, systemPath)),
                   detectorTime);
}

} // namespace

TEST(MicEchoPassMeeting, RemovesTheCopiesOfTheConfirmedLeakWindowOnly)
{
    QTemporaryDir leakFolder, headphonesFolder;
    EchoMeetingSpec spec;
    spec.leak = EchoMeetingSpec::Echo{-18, 0.1, 240, 480};
    const EchoMeetingScript leak = writeEchoMeeting(leakFolder.path(), spec);
    const EchoMeetingScript headphones = writeEchoMeeting(headphonesFolder.path(), EchoMeetingSpec{});
    ASSERT_FALSE(leak.micPath.isEmpty());
    ASSERT_FALSE(headphones.micPath.isEmpty());
    ASSERT_GT(leak.leakedLines.size(), 20);

    const MicEchoPass::Outcome cleaned = passOver(leak, leak.micPath, leak.systemPath);
    EXPECT_TRUE(sameLines(cleaned.segments, leak.owner)) << cleaned.segments.size() << " lines";
    EXPECT_TRUE(cleaned.micChanged);
    ASSERT_TRUE(cleaned.report);
    const QString removed = u" — убрано слов «Я» "_s + QString::number(wordCount(leak.leakedLines))
                            + u": сегментов целиком "_s + QString::number(leak.leakedLines.size()) + u", обрезано 0."_s;
    const QRegularExpression form(
        u"^Эхо собеседников в микрофоне \\(запись без наушников\\): окна 4–8 мин \\(\\d+%\\) из 3, сдвиг \\+0\\.1 с"_s
        + QRegularExpression::escape(removed)
        + u" По звуку: 4–8 мин: копия \\+0\\.(08|10|12) с, -1[6-9]\\.\\d дБ, владелец один \\d+% \\(\\d+ голосов из \\d+ окон\\) — наше эхо\\.$"_s);
    EXPECT_TRUE(form.match(*cleaned.report).hasMatch()) << cleaned.report->toStdString();

    const MicEchoPass::Outcome untouched = passOver(leak, headphones.micPath, headphones.systemPath);
    EXPECT_TRUE(sameLines(untouched.segments, leak.micLines));
    EXPECT_FALSE(untouched.micChanged);
    ASSERT_TRUE(untouched.report);
    const QString counted = u" — по тексту было бы убрано слов «Я» "_s + QString::number(wordCount(leak.leakedLines))
                            + u": сегментов целиком "_s + QString::number(leak.leakedLines.size()) + u", обрезано 0."_s
                            + u" По звуку: 4–8 мин: копии собеседника не видно — не подтверждено. Микрофон НЕ тронут."_s;
    const QRegularExpression untouchedForm(
        u"^Эхо собеседников в микрофоне \\(запись без наушников\\): окна 4–8 мин \\(\\d+%\\) из 3, сдвиг \\+0\\.1 с"_s
        + QRegularExpression::escape(counted) + u'$');
    EXPECT_TRUE(untouchedForm.match(*untouched.report).hasMatch()) << untouched.report->toStdString();

    // Without a microphone track the audio cannot judge.
    const MicEchoPass::Outcome unread = runSync(
        MicEchoPass::run(leak.micLines, leak.others, true, MicEchoPass::trackConfirmation(std::nullopt, leak.systemPath)));
    EXPECT_TRUE(sameLines(unread.segments, leak.micLines));
    ASSERT_TRUE(unread.report);
    EXPECT_TRUE(unread.report->endsWith(u" По звуку: дорожки не прочесть. Микрофон НЕ тронут."_s))
        << unread.report->toStdString();
}
