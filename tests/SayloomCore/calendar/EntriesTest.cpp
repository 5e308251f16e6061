#include "CalendarTestSupport.h"
#include "calendar/ArchiveCalendarEntries.h"
#include "foundation/UnicodeText.h"

using namespace Qt::StringLiterals;
using namespace sayloom;
using namespace sayloom::testing;

namespace {

using Flags = ArchiveCalendarEntry::Flags;

ArchiveCalendarSource source(const QString &title = QString(), const QString &app = QString())
{
    ArchiveCalendarSource meeting;
    meeting.id = entryId(1);
    meeting.title = title;
    meeting.start = Date(1'797'490'800);
    meeting.duration = 1800;
    meeting.phaseRaw = u"done"_s;
    meeting.sourceApp = app;
    return meeting;
}

} // namespace

using ArchiveCalendarEntriesTest = ZonedCalendarTest;

TEST_P(ArchiveCalendarEntriesTest, VisibleEndIsAtLeastFifteenMinutes)
{
    const Date now = at(2026, 12, 17, 12, 0);
    struct Case {
        const char *name;
        Date start;
        bool isLive;
        double length;
        Date end;
    };
    const Case cases[] = {
        {"live, 5 minutes old", at(2026, 12, 17, 11, 55), true, 300, at(2026, 12, 17, 12, 10)},
        {"live, 40 minutes old", at(2026, 12, 17, 11, 20), true, 60, now},
        {"3 minutes", at(2026, 12, 17, 9, 0), false, 180, at(2026, 12, 17, 9, 15)},
        {"2 hours", at(2026, 12, 17, 9, 0), false, 7200, at(2026, 12, 17, 11, 0)},
        {"negative", at(2026, 12, 17, 9, 0), false, -3600, at(2026, 12, 17, 9, 15)},
        {"not a number", at(2026, 12, 17, 9, 0), false, std::nan(""), at(2026, 12, 17, 9, 15)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ArchiveCalendarEntries::visibleEnd(c.start, c.isLive, now, c.length), c.end) << c.name;
}

TEST_P(ArchiveCalendarEntriesTest, RangeTestIsStrictAtBothEnds)
{
    const DateInterval week{at(2026, 12, 14), at(2026, 12, 21)};
    const Date now = at(2026, 12, 17, 12);
    struct Case {
        const char *name;
        Date start;
        double length;
        bool inside;
    };
    const Case cases[] = {
        {"ends exactly at the start", at(2026, 12, 13, 23, 0), 3600, false},
        {"short, floor ends at the start", at(2026, 12, 13, 23, 45), 60, false},
        {"floor reaches past the start", at(2026, 12, 13, 23, 46), 60, true},
        {"starts exactly at the end", at(2026, 12, 21), 3600, false},
        {"starts just before the end", at(2026, 12, 20, 23, 59, 59), 1, true},
        {"spans the whole week", at(2026, 12, 1), 40 * 86400, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ArchiveCalendarEntries::intersects(c.start, false, week, now, c.length), c.inside) << c.name;
    // A live meeting reaches until now.
    EXPECT_TRUE(ArchiveCalendarEntries::intersects(at(2026, 12, 13, 22), true, week, now, 0));
    EXPECT_FALSE(ArchiveCalendarEntries::intersects(at(2026, 12, 13, 22), true, week, at(2026, 12, 14), 0));
}

INSTANTIATE_TEST_SUITE_P(Zones, ArchiveCalendarEntriesTest, ::testing::ValuesIn(calendarZones), zoneTestName);

TEST(ArchiveCalendarEntries, LengthIsNeverNegative)
{
    for (double duration : {-3600.0, std::nan(""), -std::numeric_limits<double>::infinity()}) {
        ArchiveCalendarSource meeting = source(u"План"_s);
        meeting.duration = duration;
        EXPECT_EQ(ArchiveCalendarEntries::entry(meeting, false, false).recordedLength, 0.0) << duration;
    }
    ArchiveCalendarSource meeting = source(u"План"_s);
    meeting.duration = 7200;
    EXPECT_EQ(ArchiveCalendarEntries::entry(meeting, false, false).recordedLength, 7200.0);
}

TEST(ArchiveCalendarEntries, ImportedWithoutAppIsLabelledImport)
{
    ArchiveCalendarSource meeting = source(u"Встреча 17 декабря"_s);
    meeting.imported = true;
    const ArchiveCalendarEntry entry = ArchiveCalendarEntries::entry(meeting, true, false);
    EXPECT_EQ(entry.app, u"Импорт"_s);
    EXPECT_EQ(entry.label, u"Импорт"_s);
    EXPECT_EQ(entry.placeholderPeople, std::optional<QString>(QString()));
    EXPECT_TRUE(entry.flags.contains(Flags::imported));
    EXPECT_EQ(entry.flags, Flags::imported);
    // An imported meeting that names its app keeps it.
    meeting.sourceApp = u"Zoom"_s;
    EXPECT_EQ(ArchiveCalendarEntries::entry(meeting, true, false).app, u"Zoom"_s);
}

TEST(ArchiveCalendarEntries, LabelFallsBackToAppAndPeople)
{
    struct Case {
        const char *name;
        QString title;
        bool titleIsDefault;
        QString app;
        QStringList people;
        QString label;
        std::optional<QString> placeholder;
    };
    const QStringList three = {u"гость 10"_s, u"Гость 2"_s, u"Анна"_s};
    const Case cases[] = {
        {"default, nothing known", u"Встреча 17 декабря"_s, true, {}, {}, u"Встреча"_s, QString()},
        {"blank title", u" \n\t"_s, false, {}, {}, u"Встреча"_s, QString()},
        {"default with app and three people", u"Встреча"_s, true, u"Telegram"_s, three,
         u"Telegram · Анна, Гость 2"_s, u"Анна, Гость 2"_s},
        {"default with people only", u"Встреча"_s, true, {}, {u"Борис"_s}, u"Борис"_s, u"Борис"_s},
        {"default with app only", u"Встреча"_s, true, u"Zoom"_s, {}, u"Zoom"_s, QString()},
        {"own title with people", u"  Планёрка  "_s, false, u"Zoom"_s, three, u"Планёрка"_s, std::nullopt},
    };
    for (const Case &c : cases) {
        ArchiveCalendarSource meeting = source(c.title, c.app);
        meeting.participantNames = c.people;
        const ArchiveCalendarEntry entry = ArchiveCalendarEntries::entry(meeting, c.titleIsDefault, false);
        EXPECT_EQ(entry.label, c.label) << c.name;
        EXPECT_EQ(entry.placeholderPeople, c.placeholder) << c.name;
        EXPECT_EQ(ArchiveCalendarEntries::label(c.title, c.titleIsDefault, c.app, c.people), c.label) << c.name;
    }
}

TEST(ArchiveCalendarEntries, PeopleSortByNumberAndIgnoreCase)
{
    for (const QLocale &locale : {QLocale(), QLocale::c(), QLocale(u"ru_RU"_s), QLocale(u"en_US"_s)}) {
        const std::string name = locale.name().toStdString();
        EXPECT_EQ(ArchiveCalendarEntries::peopleLine({}, locale), QString()) << name;
        EXPECT_EQ(ArchiveCalendarEntries::peopleLine({u"Вера"_s}, locale), u"Вера"_s) << name;
        EXPECT_EQ(ArchiveCalendarEntries::peopleLine({u"гость 10"_s, u"Гость 2"_s}, locale), u"Гость 2, гость 10"_s)
            << name;
        EXPECT_EQ(ArchiveCalendarEntries::peopleLine({u"гость 10"_s, u"Гость 2"_s, u"Гость 1"_s}, locale),
                  u"Гость 1, Гость 2"_s)
            << name;
        EXPECT_EQ(ArchiveCalendarEntries::peopleLine({u"борис"_s, u"Анна"_s, u"Вера"_s}, locale), u"Анна, борис"_s)
            << name;
        EXPECT_EQ(ArchiveCalendarEntries::peopleLine({u"Zoe 3"_s, u"zoe 21"_s, u"zoe 100"_s}, locale),
                  u"Zoe 3, zoe 21"_s)
            << name;
    }
}

TEST(ArchiveCalendarEntries, DisplayLabelDropsTheDominantApp)
{
    ArchiveCalendarSource meeting = source(u"Встреча"_s, u"Telegram"_s);
    meeting.participantNames = {u"гость 10"_s, u"Гость 2"_s, u"Анна"_s};
    const ArchiveCalendarEntry entry = ArchiveCalendarEntries::entry(meeting, true, false);
    EXPECT_EQ(entry.displayLabel(u"Telegram"_s), u"Анна, Гость 2"_s);
    EXPECT_EQ(entry.displayLabel(u"Zoom"_s), u"Telegram · Анна, Гость 2"_s);
    EXPECT_EQ(entry.displayLabel(std::nullopt), u"Telegram · Анна, Гость 2"_s);

    ArchiveCalendarSource nobody = source(u"Встреча"_s, u"Telegram"_s);
    EXPECT_EQ(ArchiveCalendarEntries::entry(nobody, true, false).displayLabel(u"Telegram"_s), u"Telegram"_s);
}

TEST(ArchiveCalendarEntries, ColourOnlyForExactlyOneProject)
{
    const QList<QList<int>> projects = {{}, {4}, {4, 7}};
    const std::optional<int> colours[] = {std::nullopt, 4, std::nullopt};
    for (qsizetype index = 0; index < projects.size(); ++index) {
        ArchiveCalendarSource meeting = source(u"План"_s);
        meeting.projectColorIndices = projects[index];
        EXPECT_EQ(ArchiveCalendarEntries::entry(meeting, false, false).colorIndex, colours[index]) << index;
    }
}

TEST(ArchiveCalendarEntries, PhaseFlags)
{
    struct Case {
        QString phase;
        bool isLive;
        bool interrupted;
        int flags;
    };
    const Case cases[] = {
        {u"done"_s, false, false, 0},
        {u"recorded"_s, false, false, 16},
        {u"processing"_s, false, false, 8},
        {u"recording"_s, false, false, 8},
        {u"transcribing"_s, false, false, 8},
        {u"Done"_s, false, false, 8},
        {u"recording"_s, true, false, 0},
        {u"recorded"_s, true, false, 0},
        {u"recorded"_s, false, true, 17},
        {u"done"_s, true, true, 1},
    };
    for (const Case &c : cases) {
        ArchiveCalendarSource meeting = source(u"План"_s);
        meeting.phaseRaw = c.phase;
        meeting.interrupted = c.interrupted;
        const ArchiveCalendarEntry entry = ArchiveCalendarEntries::entry(meeting, false, c.isLive);
        EXPECT_EQ(entry.flags.rawValue, c.flags) << c.phase.toStdString() << " live " << c.isLive;
        EXPECT_EQ(entry.isLive, c.isLive);
    }
    EXPECT_EQ((Flags{Flags::interrupted, Flags::unprocessed}).rawValue, 17);
    EXPECT_FALSE(Flags(2).contains(Flags::interrupted));
    EXPECT_EQ(Flags(29).subtracting(Flags::processing), Flags(21));
}

TEST(ArchiveCalendarEntries, DominantAppCountsAndBreaksTiesInPlainOrder)
{
    const Date start(0);
    QList<ArchiveCalendarEntry> entries = {calendarEntry(1, start, 0, u"Zoom"_s), calendarEntry(2, start, 0, u"Meet"_s),
                                           calendarEntry(3, start, 0, u"Zoom"_s), calendarEntry(4, start, 0, u"Meet"_s),
                                           calendarEntry(5, start, 0)};
    EXPECT_EQ(ArchiveCalendarEntries::dominantApp(entries), u"Meet"_s);
    entries.append(calendarEntry(6, start, 0, u"Zoom"_s));
    EXPECT_EQ(ArchiveCalendarEntries::dominantApp(entries), u"Zoom"_s);
    // Plain order, not the locale's: upper-case Latin before lower-case, Latin before Cyrillic.
    EXPECT_EQ(ArchiveCalendarEntries::dominantApp({calendarEntry(1, start, 0, u"zoom"_s),
                                                   calendarEntry(2, start, 0, u"Zoom"_s)}),
              u"Zoom"_s);
    EXPECT_EQ(ArchiveCalendarEntries::dominantApp({calendarEntry(1, start, 0, u"Телемост"_s),
                                                   calendarEntry(2, start, 0, u"zoom"_s)}),
              u"zoom"_s);
    EXPECT_EQ(ArchiveCalendarEntries::dominantApp({calendarEntry(1, start, 0)}), std::nullopt);
    EXPECT_EQ(ArchiveCalendarEntries::dominantApp({}), std::nullopt);
}

TEST(ArchiveCalendarEntries, SummaryPreview)
{
    struct Case {
        const char *name;
        std::optional<QString> summary;
        std::optional<QString> preview;
    };
    const Case cases[] = {
        {"none", std::nullopt, std::nullopt},
        {"empty", QString(), std::nullopt},
        {"bold lead in a list item", u"- **Итог:** договорились о сроках\nвыпуск в пятницу\n\nДругой абзац"_s,
         u"договорились о сроках выпуск в пятницу"_s},
        {"lead after blank lines", u"\n\n  TL;DR: коротко\n* второй пункт"_s, u"коротко второй пункт"_s},
        {"marks only", u"# \n- \n**\n>\n•\n\n ## "_s, std::nullopt},
        {"no lead: first four lines of all", u"Первая\n\nвторая\nтретья\nчетвёртая\nпятая"_s,
         u"Первая вторая третья четвёртая"_s},
        {"colon without a lead word", u"Время: 10:00\nдалее"_s, u"Время: 10:00 далее"_s},
        {"tabs and no-break spaces trimmed", u"\t\u00a0## Заголовок__ \u2003"_s, u"Заголовок"_s},
        {"a space stops the marks", u"- - пункт"_s, u"- пункт"_s},
        {"empty lead value", u"Итог:\nдальше\n\nпотом"_s, u"дальше"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ArchiveCalendarEntries::summaryPreview(c.summary, 260), c.preview) << c.name;
}

TEST(ArchiveCalendarEntries, SummaryPreviewIsCutAtCharacters)
{
    const QString long1000(1000, u'ы');
    const std::optional<QString> cut = ArchiveCalendarEntries::summaryPreview(long1000, 260);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->size(), 260);
    EXPECT_EQ(*cut, QString(259, u'ы') + u'…');
    EXPECT_EQ(ArchiveCalendarEntries::summaryPreview(QString(260, u'ы'), 260), QString(260, u'ы'));

    // A combining mark stays with its letter at the cut: "й" written as и + U+0306.
    QString decomposed;
    for (int index = 0; index < 300; ++index)
        decomposed += u"и\u0306"_s;
    const std::optional<QString> marked = ArchiveCalendarEntries::summaryPreview(decomposed, 260);
    ASSERT_TRUE(marked);
    EXPECT_EQ(graphemeCount(*marked), 260);
    EXPECT_EQ(marked->size(), 259 * 2 + 1);
    EXPECT_TRUE(marked->endsWith(u"и\u0306…"_s));

    EXPECT_EQ(ArchiveCalendarEntries::summaryPreview(u"длинно"_s, 1), u"…"_s);
}
