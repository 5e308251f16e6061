#include "TestSupport.h"

#include "interfacekit/TranscriptTextPlan.h"

#include <gtest/gtest.h>

using namespace sayloom;
using namespace sayloom::testing;
using Part = UtteranceGroup::Part;
using Paragraph = TranscriptTextPlan::Paragraph;
using TextRun = TranscriptTextPlan::Run;
using Measurement = TranscriptMeasureCache::Measurement;

namespace {

Part speech(const char *text)
{
    return UtteranceGroup::Speech{QString::fromUtf8(text)};
}

TextRun row(const char *text)
{
    return {QString::fromUtf8(text), false};
}

const Part paragraphBreak = UtteranceGroup::ParagraphBreak{};

} // namespace

TEST(TranscriptTextPlan, PartsBecomeParagraphsOfRuns)
{
    const struct {
        const char *what;
        QList<Part> parts;
        QList<Paragraph> paragraphs;
    } cases[] = {
        {"a break between the second and the third",
         {speech("Раз."), speech("Два."), paragraphBreak, speech("Три.")},
         {{{row("Раз."), row(" "), row("Два.")}, false}, {{row("Три.")}, true}}},
        {"breaks at either end and doubled",
         {paragraphBreak, speech("Раз."), paragraphBreak, paragraphBreak, speech("Два."), paragraphBreak},
         {{{row("Раз.")}, false}, {{row("Два.")}, true}}},
        {"an interjection between two speech parts",
         {speech("Раз."), UtteranceGroup::Interjection{QStringLiteral("Борис"), QStringLiteral("Да")}, speech("Два.")},
         {{{row("Раз."), row(" "), TextRun{QStringLiteral("(Борис: Да)"), true}, row(" "), row("Два.")}, false}}},
        {"nothing", {}, {}},
        {"only breaks", {paragraphBreak, paragraphBreak}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(TranscriptTextPlan::render(c.parts), c.paragraphs);
    }
    EXPECT_EQ(TranscriptTextPlan::plainText(TranscriptTextPlan::render({speech("Раз."), paragraphBreak, speech("Два.")})),
              QStringLiteral("Раз.\nДва."));
}

TEST(TranscriptMeasureCache, EstimateKeepsTheTextsAreaInWholeLines)
{
    const struct {
        Measurement known;
        double width;
        double height;
    } cases[] = {
        {{500, 40, 480}, 300, 68},   // 40 × 480 / 300 / 17 = 3.76 → four lines
        {{200, 17, 200}, 300, 17},   // one line that already fits
        {{200, 17, 200}, 150, 34},
        {{300, 34, 300}, 300, 34},   // an exact multiple is no extra line
        {{300, 0, 300}, 100, 0},
        {{300, 34, 300}, 0, 34},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(TranscriptMeasureCache::estimate(c.known, c.width, 17), c.height);
    }
}

TEST(TranscriptMeasureCache, KeepsTheNewestFourAndFindsTheNearest)
{
    TranscriptMeasureCache cache;
    EXPECT_EQ(cache.nearest(100), std::nullopt);
    EXPECT_EQ(cache.newestHeight(17), 17);
    for (double width : {100, 200, 300, 400, 500})
        cache.insert({width, width / 10, width});
    EXPECT_EQ(cache.measured().size(), 4);
    EXPECT_EQ(cache.exact(100), std::nullopt);
    EXPECT_EQ(cache.exact(300)->height, 30);
    EXPECT_EQ(cache.newestHeight(17), 50);
    EXPECT_EQ(cache.nearest(240)->width, 200);
    // A tie goes to the newest.
    EXPECT_EQ(cache.nearest(350)->width, 400);
}

TEST(TranscriptResizeEpoch, TwentyBumpsInOneTurnRaiseItOnce)
{
    TranscriptResizeEpoch &epoch = TranscriptResizeEpoch::shared();
    const int before = epoch.value();
    int signals = 0;
    QObject receiver;
    QObject::connect(&epoch, &TranscriptResizeEpoch::valueChanged, &receiver, [&] { ++signals; });
    for (int i = 0; i < 20; ++i)
        epoch.bump();
    EXPECT_EQ(epoch.value(), before);
    ASSERT_TRUE(waitUntil([&] { return signals > 0; }));
    EXPECT_EQ(epoch.value(), before + 1);
    // A later turn raises it again.
    epoch.bump();
    ASSERT_TRUE(waitUntil([&] { return signals > 1; }));
    EXPECT_EQ(epoch.value(), before + 2);
    EXPECT_EQ(signals, 2);
}
