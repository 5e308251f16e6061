#include "ArchiveFixture.h"
#include "TestSupport.h"

#include "interfacekit/MeetingSpeakerColors.h"
#include "interfacekit/SpeakerLegendEntries.h"
#include "records/MeetingColorAssignment.h"
#include "records/Speaker.h"

#include <gtest/gtest.h>

using namespace sayloom;
using namespace sayloom::testing;

namespace {

Speaker person(int n, const QString &name, bool named = true, qint64 colorIndex = -1)
{
    return Speaker(fixedUuid(n), name, std::nullopt, std::nullopt, named, false, colorIndex);
}

QStringList labels(const QList<SpeakerLegendEntries::Entry> &entries)
{
    QStringList result;
    for (const auto &entry : entries)
        result.append(entry.label);
    return result;
}

} // namespace

TEST(SpeakerPalette, Initials)
{
    const struct {
        const char *name;
        const char *initials;
    } cases[] = {{"ольга ветрова", "ОВ"}, {"Ольга", "О"}, {"Ольга 2", "О"}, {"  Ольга   Ветрова  ", "ОВ"},
                 {"", "?"}, {"   ", "?"}, {"straße weiß", "SW"}, {"é́lan x", "É́X"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SpeakerPalette::initials(QString::fromUtf8(c.name)), QString::fromUtf8(c.initials));
    }
}

TEST(SpeakerPalette, IndexIsTheMeetingAssignmentsRule)
{
    EXPECT_EQ(SpeakerPalette::paletteIndex(person(1, "А", true, 0)), 0);
    EXPECT_EQ(SpeakerPalette::paletteIndex(person(1, "А", true, 31)), 31);
    for (qint64 stored : {32, -1, 1000}) {
        const Speaker speaker = person(2, "Б", true, stored);
        EXPECT_EQ(SpeakerPalette::paletteIndex(speaker), MeetingColorAssignment::paletteIndex(speaker.id(), stored, 32));
        EXPECT_GE(SpeakerPalette::paletteIndex(speaker), 0);
        EXPECT_LT(SpeakerPalette::paletteIndex(speaker), 32);
    }
}

TEST(MeetingSpeakerColors, SlotsResolveToCategoricalNeutralOrOwnColours)
{
    const Speaker named = person(1, "Анна Кузнецова", true, 0);
    const Speaker unnamed = person(2, "Собеседник 1", false);
    const Speaker outsider = person(3, "Пётр", true, 5);
    const MeetingSpeakerColors colors = MeetingSpeakerColors::build({named, unnamed});
    EXPECT_EQ(colors.resolvedColor(named), (SpeakerColor{SpeakerColor::Kind::categorical, 0}));
    EXPECT_EQ(colors.resolvedColor(unnamed), (SpeakerColor{SpeakerColor::Kind::neutral, 0}));
    // No slot in this meeting: the own palette colour.
    EXPECT_EQ(colors.resolvedColor(outsider), SpeakerColor::palette(5));
    EXPECT_EQ(colors.color(std::nullopt), std::nullopt);
    EXPECT_EQ(colors.colorOf(std::nullopt), SpeakerColor::secondary());
    // Outside a meeting nobody has a slot.
    EXPECT_EQ(MeetingSpeakerColors{}.resolvedColor(named), SpeakerColor::palette(0));
    // The signature follows the slots, not the order in which they were handed out.
    EXPECT_EQ(MeetingSpeakerColors::build({named, unnamed}), colors);
    EXPECT_NE(MeetingSpeakerColors::build({named}).signature, colors.signature);
}

TEST(SpeakerLegendEntries, LabelsOfNamedParticipants)
{
    const struct {
        QStringList names;
        QStringList labels;
    } cases[] = {
        {{"Анна Кузнецова", "Анна Петрова"}, {"Анна К.", "Анна П."}},
        {{"Анна", "Анна Петрова"}, {"Анна", "Анна П."}},
        {{"анна Петрова", "Анна Кузнецова"}, {"анна", "Анна"}},
        {{"Анна  Кузнецова", "Анна Петрова"}, {"Анна К.", "Анна П."}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.names.join(u'/').toStdString());
        QList<Speaker> participants;
        for (int i = 0; i < c.names.size(); ++i)
            participants.append(person(i + 1, c.names[i]));
        EXPECT_EQ(labels(SpeakerLegendEntries::namedEntries(participants, {})), c.labels);
    }
    // The owner counts as named even without a name of its own.
    Speaker owner(fixedUuid(9), QString(), std::nullopt, std::nullopt, false, true);
    EXPECT_EQ(labels(SpeakerLegendEntries::namedEntries({owner}, {})), QStringList{QStringLiteral("Я")});
}

TEST(SpeakerLegendEntries, UnnamedVoicesFoldIntoOneEntry)
{
    const QList<Speaker> one = {person(1, "Анна"), person(2, "Собеседник 1", false)};
    EXPECT_EQ(labels(SpeakerLegendEntries::compactEntries(one, {})), (QStringList{"Анна", "Собеседник 1"}));
    // Candidate 2 (the compact row) needs two unnamed voices.
    EXPECT_EQ(SpeakerLegendEntries::candidates(one, {}).size(), 2);   // full, then the first one with +1

    const QList<Speaker> three = {person(1, "Анна"), person(2, "Собеседник 1", false, 3), person(3, "Собеседник 2", false),
                                  person(4, "Собеседник 3", false)};
    const auto compact = SpeakerLegendEntries::compactEntries(three, {});
    ASSERT_EQ(compact.size(), 2);
    EXPECT_EQ(compact[1].id, QStringLiteral("unnamed"));
    EXPECT_EQ(compact[1].label, QStringLiteral("Безымянные · 3"));
    EXPECT_EQ(compact[1].color, SpeakerColor::palette(3));
    EXPECT_EQ(SpeakerLegendEntries::tooltip(three), QStringLiteral("Анна, Собеседник 1, Собеседник 2, Собеседник 3"));
}

TEST(SpeakerLegendEntries, SevenNamedShrinkToFiveThreeAndOne)
{
    QList<Speaker> seven;
    for (int i = 0; i < 7; ++i)
        seven.append(person(i + 1, QStringLiteral("Имя%1").arg(i)));
    const QList<SpeakerLegendEntries::Row> rows = SpeakerLegendEntries::candidates(seven, {});
    ASSERT_EQ(rows.size(), 4);
    // Width of a row: 10 per entry and 10 for a plus count.
    const auto width = [](const SpeakerLegendEntries::Row &row) { return 10.0 * double(row.entries.size() + (row.hidden ? 1 : 0)); };
    const struct {
        double available;
        int shown;
        int hidden;
    } steps[] = {{70, 7, 0}, {69, 5, 2}, {40, 3, 4}, {20, 1, 6}, {5, 1, 6}};
    for (const auto &step : steps) {
        SCOPED_TRACE(step.available);
        const auto &row = rows[SpeakerLegendEntries::choose(rows, width, step.available)];
        EXPECT_EQ(row.entries.size(), step.shown);
        EXPECT_EQ(row.hidden, step.hidden);
    }
    EXPECT_EQ(SpeakerLegendEntries::choose({}, width, 100), -1);
}
