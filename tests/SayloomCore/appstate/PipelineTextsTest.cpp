#include "appstate/MeetingTitles.h"
#include "appstate/PendingImproveQueue.h"
#include "appstate/PipelineState.h"
#include "appstate/ProcessingProgress.h"
#include "appstate/VoiceMergeReport.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <limits>

using namespace sayloom;
using namespace Qt::StringLiterals;

namespace {

QUuid id(int n)
{
    return QUuid(u"00000000-0000-4000-8000-%1"_s.arg(n, 12, 10, QLatin1Char('0')));
}

} // namespace

TEST(PipelineTexts, BusyDescriptions)
{
    struct Case {
        qsizetype queued;
        QMap<PipelineLane, QUuid> transcribing;
        QStringList expected;
    };
    const Case cases[] = {
        {0, {}, {}},
        {0, {{PipelineLane::reprocess, id(1)}}, {u"повторное распознавание речи"_s}},
        {1, {}, {u"расшифровка встречи"_s}},
        {0, {{PipelineLane::postCall, id(1)}}, {u"расшифровка встречи"_s}},
        {1, {{PipelineLane::postCall, id(2)}}, {u"расшифровка встреч (2)"_s}},
        {11, {{PipelineLane::postCall, id(2)}, {PipelineLane::reprocess, id(3)}},
         {u"расшифровка встреч (12)"_s, u"повторное распознавание речи"_s}},
    };
    for (const Case &test : cases)
        EXPECT_EQ(pipelineBusyDescriptions(test.queued, test.transcribing), test.expected) << test.queued;
}

TEST(PipelineTexts, BusyMeetingsCountOnce)
{
    PipelineState<int> state;
    state.queue.append({id(1), 0});
    state.queue.append({id(2), 0});
    state.transcribing.insert(PipelineLane::postCall, id(1));
    state.postProcessing.insert(PipelineLane::postCall, {id(2), id(3)});
    EXPECT_EQ(state.busyMeetingIDs(), (QSet<QUuid>{id(1), id(2), id(3)}));
    EXPECT_EQ(queuedMeetingIDs(state.queue), (QList<QUuid>{id(1), id(2)}));
    EXPECT_TRUE(queuedJobsContain(id(2), state.queue));
    EXPECT_FALSE(queuedJobsContain(id(3), state.queue));
}

TEST(PipelineTexts, DefaultTitlesAcrossZones)
{
    // 2026-03-05 21:30 UTC is already 6 March in Moscow and still 5 March in New York.
    const Date start(1772746200);
    EXPECT_EQ(MeetingTitles::defaultMeetingTitle(start, QTimeZone(0)), u"Встреча 5 мар., 21:30"_s);
    EXPECT_EQ(MeetingTitles::defaultMeetingTitle(start, QTimeZone(3 * 3600)), u"Встреча 6 мар., 00:30"_s);
    {
        sayloom::testing::EnvironmentVariable zone("TZ", u"Asia/Kolkata"_s);
        ::tzset();
        EXPECT_EQ(MeetingTitles::defaultMeetingTitle(start), u"Встреча 6 мар., 03:00"_s);
    }
    ::tzset();

    struct Case {
        QString title;
        bool isDefault;
    };
    const Case cases[] = {
        {u"Встреча 5 мар., 21:30"_s, true},     // UTC
        {u"Встреча 6 мар., 00:30"_s, true},     // +03:00
        {u"Встреча 5 мар., 16:30"_s, true},     // −05:00
        {u"Встреча 6 мар., 03:00"_s, true},     // +05:30
        {u"Встреча 6 мар., 03:15"_s, true},     // +05:45
        {u"Встреча 5 мар., 21:31"_s, false},
        {u"Встреча 7 мар., 21:30"_s, false},
        {u"Планёрка"_s, false},
        {QString(), false},
    };
    for (const Case &test : cases)
        EXPECT_EQ(MeetingTitles::isDefaultMeetingTitle(test.title, start), test.isDefault) << test.title.toStdString();
}

TEST(PipelineTexts, VoiceMergeReportGolden)
{
    SpeakerClustering::Result result;
    result.rawCentroid = {{u"S0"_s, {1, 0}}, {u"S1"_s, {1, 0.1f}}, {u"S2"_s, {0, 1}}, {u"S3"_s, {1, 0, 0}}};
    result.rawDuration = {{u"S0"_s, 12.34}, {u"S2"_s, 3.06}, {u"S3"_s, 1}};
    result.canonical = {{u"S0"_s, u"S0"_s}, {u"S1"_s, u"S0"_s}, {u"S2"_s, u"S0"_s}};
    result.absorbed = {{u"S2"_s, {u"S0"_s, 3.06, {u"S2"_s}}}};
    const QString expected =
        u"Слияние голосов (порог 0.4): сырых 4 → итоговых 1\n"
        "  голос S0: речи 12.3 с → группа S0\n"
        "  голос S1: речи 0.0 с → группа S0\n"
        "  голос S2: речи 3.1 с → группа S0\n"
        "  голос S3: речи 1.0 с → группа ?\n"
        "  расстояния: S0↔S1=0.005 (слиты), S0↔S2=1.000 (поглощён), S0↔S3=inf, S1↔S2=0.900 (поглощён), S1↔S3=inf, "
        "S2↔S3=inf\n"
        "  \u21A9\uFE0E микро-кластер S2 (3.1 с) поглощён группой S0 — во встрече один доминирующий голос"_s;
    EXPECT_EQ(voiceMergeReport(result, 0.4f), expected);

    SpeakerClustering::Result single;
    single.rawCentroid = {{u"A"_s, {1, 0}}};
    single.canonical = {{u"A"_s, u"A"_s}};
    EXPECT_EQ(voiceMergeReport(single, 0.34f), u"Слияние голосов (порог 0.34): сырых 1 → итоговых 1\n  голос A: речи 0.0 с → группа A"_s);

    // Neither of two voices has a group: they count as together.
    SpeakerClustering::Result loose;
    loose.rawCentroid = {{u"A"_s, {1, 0}}, {u"B"_s, {1, 0}}};
    EXPECT_TRUE(voiceMergeReport(loose, 0.4f).endsWith(u"A↔B=0.000 (слиты)"_s));
}

TEST(ProgressLines, DisplayText)
{
    EXPECT_EQ((ProcessingProgress{u"Склейка аудио…"_s, 0.456}).displayText(), u"Склейка аудио… 46%"_s);
    EXPECT_EQ((ProcessingProgress{u"Склейка аудио…"_s, 0.0}).displayText(), u"Склейка аудио… 0%"_s);
    EXPECT_EQ((ProcessingProgress{u"Склейка аудио…"_s, std::nullopt}).displayText(), u"Склейка аудио…"_s);
}

TEST(ProgressLines, ThrottleTable)
{
    struct Step {
        double at;
        std::optional<QString> message;   // none: the channel is cleared
        std::optional<double> fraction;
        bool published;
    };
    const QString line = u"Расшифровка…"_s;
    const Step steps[] = {
        {0.00, line, 0.2, true},
        {0.05, line, 0.3, false},            // same line within 0.1 s
        {0.08, u"Другое"_s, 0.3, true},      // another message
        {0.11, line, 0.4, true},             // 0.11 s after the last published identical line
        {0.12, line, 1.0, true},             // a fraction of 1 always passes
        {0.13, line, 1.0, true},
        {0.14, line, std::nullopt, true},    // indeterminate lines always pass
        {0.15, line, 0.5, false},
        {0.16, std::nullopt, std::nullopt, true},
        {0.17, line, 0.5, true},             // clearing reset the suppression
    };
    ProgressThrottle throttle;
    int index = 0;
    for (const Step &step : steps) {
        bool published = true;
        if (step.message)
            published = throttle.admit(ProgressChannel::recording, *step.message, step.fraction, Date(1000 + step.at));
        else
            throttle.clear(ProgressChannel::recording);
        EXPECT_EQ(published, step.published) << "step " << index;
        ++index;
    }
    // Channels do not suppress each other.
    EXPECT_TRUE(throttle.admit(ProgressChannel::improve, line, 0.5, Date(1000.171)));
}

TEST(PendingImprove, PopFirstSkipsBusyAndKeepsOrder)
{
    PendingImproveQueue queue;
    queue.append(id(1));
    queue.append(id(2));
    queue.append(id(1));
    queue.append(id(3));
    EXPECT_EQ(queue.ids, (QList<QUuid>{id(1), id(2), id(3)}));
    EXPECT_EQ(queue.popFirst({id(1)}), id(2));
    EXPECT_EQ(queue.ids, (QList<QUuid>{id(1), id(3)}));
    EXPECT_FALSE(queue.popFirst({id(1), id(3)}));
    EXPECT_EQ(queue.ids.size(), 2);
    queue.remove({id(1)});
    EXPECT_EQ(queue.popFirst({}), id(3));
    EXPECT_FALSE(queue.popFirst({}));
}
