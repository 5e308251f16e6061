#include "RecordsTestSupport.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace sayloom;
using namespace sayloom::testing;
namespace MCA = sayloom::MeetingColorAssignment;

namespace {

MCA::Input known(int n, qint64 paletteIndex, qint64 paletteCount)
{
    return MCA::Input{fixedUuid(n), paletteIndex, paletteCount, false};
}

MCA::Input unknown(int n)
{
    return MCA::Input{fixedUuid(n), 0, 10, true};
}

MCA::Slot categorical(int k) { return MCA::Categorical{k}; }
MCA::Slot neutral(int n) { return MCA::Neutral{n}; }

} // namespace

TEST(MeetingColorAssignment, HueDistance)
{
    EXPECT_DOUBLE_EQ(MCA::hueDistance(0.1, 0.3), 0.2);
    EXPECT_NEAR(MCA::hueDistance(0.97, 0.0), 0.03, 1e-12);
    EXPECT_NEAR(MCA::hueDistance(0.0, 0.97), 0.03, 1e-12);
    EXPECT_DOUBLE_EQ(MCA::hueDistance(0.25, 0.75), 0.5);
    EXPECT_NEAR(MCA::hueDistance(1.2, 0.1), 0.1, 1e-12);
    EXPECT_DOUBLE_EQ(MCA::hueDistance(0.5, 0.5), 0.0);
}

TEST(MeetingColorAssignment, ElevenSpeakersOfHueZero)
{
    QList<MCA::Input> inputs;
    for (int i = 0; i < 11; ++i)
        inputs.append(known(i, 0, 10));
    QHash<QUuid, MCA::Slot> slots = MCA::assign(inputs);
    const int expected[] = {0, 1, 9, 2, 3, 8, 7, 4, 6, 5};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(slots.value(fixedUuid(i)), categorical(expected[i])) << i;
    EXPECT_EQ(slots.value(fixedUuid(10)), MCA::Slot(MCA::Own{}));
    EXPECT_EQ(slots.size(), 11);
}

TEST(MeetingColorAssignment, TargetHueCases)
{
    struct Case {
        const char *name;
        qint64 paletteIndex;
        qint64 paletteCount;
        int slot;
    };
    const Case cases[] = {
        {"tie between 0 and 1 takes 0", 3, 80, 0},
        {"tie between 2 and 3 takes 2", 4, 25, 2},
        {"-1 of 10 is 9", -1, 10, 9},
        {"-11 of 10 is 9", -11, 10, 9},
        {"palette 0", 5, 0, 0},
        {"negative palette", 5, -3, 0},
        {"wraps around to 0", 97, 100, 0},
        {"0.95 is nearer 0.9", 19, 20, 9},
        {"lowest index: r = 2, hue 0.2", std::numeric_limits<qint64>::min(), 10, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MCA::assign({known(1, c.paletteIndex, c.paletteCount)}).value(fixedUuid(1)), categorical(c.slot));
    }
}

TEST(MeetingColorAssignment, UnknownVoicesRotateNeutralShades)
{
    QList<MCA::Input> inputs = {unknown(1), unknown(2), known(3, 0, 10), unknown(4), unknown(1), unknown(5), unknown(6)};
    QHash<QUuid, MCA::Slot> slots = MCA::assign(inputs);
    EXPECT_EQ(slots.size(), 6);
    EXPECT_EQ(slots.value(fixedUuid(1)), neutral(0));
    EXPECT_EQ(slots.value(fixedUuid(2)), neutral(1));
    EXPECT_EQ(slots.value(fixedUuid(3)), categorical(0));
    EXPECT_EQ(slots.value(fixedUuid(4)), neutral(2));
    EXPECT_EQ(slots.value(fixedUuid(5)), neutral(3));
    EXPECT_EQ(slots.value(fixedUuid(6)), neutral(0));
}

TEST(MeetingColorAssignment, FirstListingWinsAndNeutralsOutlastCategoricals)
{
    QList<MCA::Input> inputs;
    for (int i = 0; i < 10; ++i)
        inputs.append(known(i, i, 10));
    const MCA::Slot firstSlotOfThree = MCA::assign(inputs).value(fixedUuid(3));
    EXPECT_EQ(firstSlotOfThree, categorical(4));   // hue 0.3: slot 3 went to hue 0.2 before
    inputs.append(known(3, 0, 10));   // listed again with another colour: keeps its first slot
    inputs.append(unknown(20));
    inputs.append(known(21, 0, 10));
    QHash<QUuid, MCA::Slot> slots = MCA::assign(inputs);
    EXPECT_EQ(slots.value(fixedUuid(3)), firstSlotOfThree);
    EXPECT_EQ(slots.value(fixedUuid(20)), neutral(0));
    EXPECT_EQ(slots.value(fixedUuid(21)), MCA::Slot(MCA::Own{}));
    EXPECT_TRUE(MCA::assign({}).isEmpty());
    QSet<MCA::Slot> distinct = {categorical(1), categorical(1), neutral(1), MCA::Own{}, MCA::Own{}};
    EXPECT_EQ(distinct.size(), 3);
}

TEST(MeetingColorAssignment, PaletteIndexIsStableAcrossRuns)
{
    // FNV-1a 64 of the canonical text: a fixed value, whatever the process or its hash seed.
    const QUuid id(u"6BA7B810-9DAD-11D1-80B4-00C04FD430C8"_s);
    EXPECT_EQ(MCA::stableHash(id), 0x7cf6e11cf46d7fb0ULL);
    EXPECT_EQ(MCA::stableHash(QUuid(u"6ba7b810-9dad-11d1-80b4-00c04fd430c8"_s)), MCA::stableHash(id));
    EXPECT_EQ(MCA::paletteIndex(id, -1, 12), qint64(0x7cf6e11cf46d7fb0ULL % 12));
    EXPECT_EQ(MCA::paletteIndex(id, 5, 12), 5);      // a stored choice inside the palette
    EXPECT_EQ(MCA::paletteIndex(id, 12, 12), qint64(0x7cf6e11cf46d7fb0ULL % 12));
    EXPECT_EQ(MCA::paletteIndex(id, 3, 0), 0);

    Speaker voice(id, u"Собеседник 1"_s);
    MCA::Input input = MCA::input(voice, 12);
    EXPECT_TRUE(input.isUnknown);
    voice.setIsNamed(true);
    voice.setColorIndex(4);
    input = MCA::input(voice, 12);
    EXPECT_FALSE(input.isUnknown);
    EXPECT_EQ(input.paletteIndex, 4);
    EXPECT_EQ(input.id, id);
}
