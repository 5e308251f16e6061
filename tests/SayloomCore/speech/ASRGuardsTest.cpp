#include "speech/ASRGuards.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace sayloom;

TEST(ASRGuards, SilenceIsAPeakBelowTheThreshold)
{
    struct Case {
        std::vector<float> samples;
        bool silent;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<Case> cases{
        {{}, true},
        {{0.009f, -0.0099f}, true},
        {{0.0f, 0.01f}, false},
        {{0.0f, -0.01f}, false},
        {{nan, 0.005f}, true},          // not-a-number samples are ignored
        {{nan, nan}, true},
        {{0.001f, nan, -0.5f}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ASRGuards::isSilent(c.samples), c.silent) << "samples: " << c.samples.size();
}

TEST(ASRGuards, CleaningRemovesFillersAndUnknownMarkers)
{
    struct Case {
        QString input;
        QString expected;
    };
    const std::vector<Case> cases{
        {QStringLiteral("Mm-hmm, да"), QStringLiteral("да")},
        {QStringLiteral("uh-huh."), QString()},
        {QStringLiteral("hmm-mhm"), QStringLiteral("hmm-mhm")},   // the filler follows a hyphen
        {QStringLiteral("Ммм, да"), QStringLiteral("Ммм, да")},   // only the Latin fillers go
        {QStringLiteral("MHM!!! Хорошо"), QStringLiteral("Хорошо")},
        {QStringLiteral("Спасибо <unk> за встречу"), QStringLiteral("Спасибо — за встречу")},
        {QStringLiteral("<unk>"), QString()},
        {QStringLiteral("ну <unk>."), QStringLiteral("ну.")},
        {QStringLiteral("  ...  "), QStringLiteral("...")},      // nothing replaced: only trimmed
        {QStringLiteral("  привет\n"), QStringLiteral("привет")},
        {QStringLiteral("да,  mhm   , нет"), QStringLiteral("да,, нет")},
        {QStringLiteral("mhmm да"), QStringLiteral("mhmm да")},   // a longer word is not a filler
        {QStringLiteral("ok <UNK> ok"), QStringLiteral("ok <UNK> ok")},   // the marker is case-sensitive
    };
    for (const Case &c : cases)
        EXPECT_EQ(ASRGuards::clean(c.input), c.expected) << c.input.toStdString();
}

TEST(ASRGuards, HallucinationsAreKnownPhrasesOrALoneThanks)
{
    struct Case {
        QString text;
        bool hallucination;
    };
    const std::vector<Case> cases{
        {QStringLiteral("Спасибо!"), true},
        {QStringLiteral("спасибо…"), true},
        {QStringLiteral(" СПАСИБО. "), true},
        {QStringLiteral("Спасибо, Анна"), false},
        {QStringLiteral("Продолжение следует..."), true},
        {QStringLiteral("Субтитры сделаны"), true},
        {QStringLiteral("Не забудьте поставить лайк"), false},
        {QStringLiteral("Ставьте лайк и подписывайтесь"), true},
        {QStringLiteral("Нажмите на колокольчик"), true},
        {QStringLiteral("Редактор субтитров DimaTorzok"), true},
        {QStringLiteral("Subtitles by Amara.org community"), true},
        {QStringLiteral("Спасибо за внимание"), true},
        {QStringLiteral("Хорошо, договорились"), false},
        {QString(), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ASRGuards::isHallucination(c.text), c.hallucination) << c.text.toStdString();
    EXPECT_EQ(ASRGuards::hallucinationPhrases().size(), 11);
}
