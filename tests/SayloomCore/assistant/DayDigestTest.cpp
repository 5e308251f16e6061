#include "AssistantTestSupport.h"

#include "assistant/DayDigest.h"
#include "foundation/UuidText.h"
#include "records/Records.h"

using namespace Qt::StringLiterals;
using namespace sayloom;
using namespace sayloom::testing;

namespace {

const QTimeZone moscow("Europe/Moscow");

Date moscowTime(int day, int hour, int minute = 0)
{
    return wallClock("Europe/Moscow", 2026, 3, day, hour, minute);
}

} // namespace

TEST(DayDigest, DayTextFromARealStore)
{
    ArchiveFixture archive;
    const Speaker anna = archive.speaker(u"Анна"_s);
    const Speaker boris = archive.speaker(u"Борис"_s);
    const Speaker nameless = archive.speaker(QString());
    const Date dayStart = moscowTime(2, 0);
    const Date dayEnd = moscowTime(3, 0);

    const Meeting standUp = MeetingBuilder(archive, u"Планёрка"_s, moscowTime(2, 9, 30).secondsSince1970(), 90)
                                .line(0, 5, u"Начнём."_s, anna)
                                .line(5, 9, u"Да."_s, boris)
                                .summary(u"\n  Решили выпускать релиз.  \n"_s, false)
                                .build();
    Speaker gone = archive.speaker(u"Удалённый"_s);
    const Meeting review = MeetingBuilder(archive, u"Разбор"_s, dayStart.secondsSince1970(), 29)
                               .line(3, 4, u"Второе."_s, boris, {}, u"Второе, исправленное."_s)
                               .line(1, 2, u"Первое."_s)
                               .line(5, 6, u"Третье."_s, gone)
                               .line(7, 8, u"Четвёртое."_s, nameless)
                               .summary(u"  \n "_s, false)
                               .build();
    const Meeting busy = MeetingBuilder(archive, u"Созвон"_s, moscowTime(2, 18, 5).secondsSince1970(), 30)
                             .line(0, 5, u"Текст."_s, anna)
                             .summary(u"Есть саммари."_s, false)
                             .build();
    const Meeting silent = MeetingBuilder(archive, QString(), moscowTime(2, 23, 59).secondsSince1970(), 0).build();
    // Not of this day: recording now, starting exactly at the end, the day before.
    Meeting recording = MeetingBuilder(archive, u"Идёт"_s, moscowTime(2, 12).secondsSince1970()).build();
    recording.setProcessingState(u"recording"_s);
    MeetingBuilder(archive, u"Завтра"_s, dayEnd.secondsSince1970()).build();
    MeetingBuilder(archive, u"Вчера"_s, dayStart.secondsSince1970() - 1).build();
    archive.context().save();
    archive.context().remove(gone);
    archive.context().save();

    const std::optional<QList<Meeting>> meetings = DayDigest::dayMeetings(dayStart, dayEnd, archive.context());
    ASSERT_TRUE(meetings);
    ASSERT_EQ(meetings->size(), 4);
    EXPECT_EQ(meetings->at(0), review);
    EXPECT_EQ(meetings->at(1), standUp);
    EXPECT_EQ(meetings->at(2), busy);
    EXPECT_EQ(meetings->at(3), silent);

    const QSet<QUuid> busyIDs{busy.id()};
    QList<DayDigest::MeetingInput> inputs;
    for (const Meeting &meeting : *meetings)
        inputs.append(DayDigest::MeetingInput(meeting, busyIDs.contains(meeting.id())));
    EXPECT_EQ(inputs[0].summary, std::nullopt);
    EXPECT_EQ(inputs[2].excerpt, std::nullopt);
    EXPECT_EQ(inputs[1].participants, (QStringList{u"Анна"_s, u"Борис"_s}));

    const QString label = DayDigest::dayLabel(moscowTime(2, 12), moscow);
    EXPECT_EQ(label, u"2 марта"_s);
    EXPECT_EQ(DayDigest::prompt(inputs, label, moscow),
              u"День: 2 марта. Встреч: 4.\n"_s
              u"\n### 00:00 — Разбор\n"_s
              u"Участники: Борис\n"_s
              u"Саммари нет, начало транскрипта:\n?: Первое.\nБорис: Второе, исправленное.\n?: Третье.\n: Четвёртое.\n"_s
              u"\n### 09:30 — Планёрка\n"_s
              u"Длительность: 2 мин\n"_s
              u"Участники: Анна, Борис\n"_s
              u"Саммари:\nРешили выпускать релиз.\n"_s
              u"\n### 18:05 — Созвон\n"_s
              u"Длительность: 1 мин\n"_s
              u"Участники: Анна\n"_s
              u"(встреча ещё обрабатывается — содержания пока нет)\n"_s
              u"\n### 23:59 — \n"_s
              u"(текста нет)\n"_s);

    const QString signature = DayDigest::signature(*meetings, busyIDs);
    QStringList entries{uuidText(review.id()) + u":t"_s, uuidText(standUp.id()) + u":s"_s, uuidText(busy.id()) + u":b"_s,
                        uuidText(silent.id()) + u":t"_s};
    entries.sort();
    EXPECT_EQ(signature, entries.join(u','));
    QList<Meeting> reversed(meetings->rbegin(), meetings->rend());
    EXPECT_EQ(DayDigest::signature(reversed, busyIDs), signature);
}

TEST(DayDigest, EmptyDayAndAFailedRead)
{
    ArchiveFixture archive;
    const std::optional<QList<Meeting>> empty = DayDigest::dayMeetings(moscowTime(2, 0), moscowTime(3, 0), archive.context());
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isEmpty());
    EXPECT_EQ(DayDigest::signature({}, {}), QString());
    EXPECT_EQ(DayDigest::prompt({}, u"2 марта"_s, moscow), u"День: 2 марта. Встреч: 0.\n"_s);
    EXPECT_EQ(DayDigest::prompt({}, QString(), moscow), u"День: —. Встреч: 0.\n"_s);

    // A store whose meeting table is gone cannot be read: that is not an empty day.
    ASSERT_TRUE(archive.runSql(u"DROP TABLE ZMEETING"_s));
    EXPECT_EQ(DayDigest::dayMeetings(moscowTime(2, 0), moscowTime(3, 0), archive.context()), std::nullopt);
}

TEST(DayDigest, ExcerptIsCutAfterThreeThousandCharacters)
{
    ArchiveFixture archive;
    const Speaker anna = archive.speaker(u"Анна"_s);
    // "Анна: " and 2994 letters with combining marks: exactly 3000 characters.
    const QString exact = u"é"_s.repeated(2994);
    const Meeting whole = MeetingBuilder(archive, u"А"_s).line(0, 1, exact, anna).line(2, 3, u"не дойдёт"_s, anna).build();
    const Meeting fits = MeetingBuilder(archive, u"Б"_s).line(0, 1, exact, anna).build();
    const Meeting over = MeetingBuilder(archive, u"В"_s).line(0, 1, exact + u"👍"_s, anna).build();
    EXPECT_EQ(DayDigest::MeetingInput(fits, false).excerpt, u"Анна: "_s + exact);
    EXPECT_EQ(DayDigest::MeetingInput(over, false).excerpt, u"Анна: "_s + exact + u'…');
    // The second line makes it longer than 3000: cut, with the mark.
    EXPECT_EQ(DayDigest::MeetingInput(whole, false).excerpt, u"Анна: "_s + exact + u'…');
    EXPECT_EQ(DayDigest::MeetingInput(fits, true).excerpt, std::nullopt);
}

TEST(DayDigestPolicy, TruthTable)
{
    using DayDigestPolicy::Input;
    const auto input = [](bool configured, qint64 count, std::optional<QString> built, bool hasDigest, bool busy,
                          bool running, std::optional<QString> lastAuto) {
        return Input{configured, count, std::move(built), hasDigest, u"S"_s, busy, running, std::move(lastAuto)};
    };
    struct Case {
        const char *what;
        Input input;
        bool stale;
        bool autoRun;
    };
    const Case cases[] = {
        {"no model", input(false, 3, {}, false, false, false, {}), false, false},
        {"already running", input(true, 3, {}, false, false, true, {}), false, false},
        {"one meeting", input(true, 1, {}, false, false, false, {}), false, false},
        {"two meetings, no digest", input(true, 2, {}, false, false, false, {}), false, true},
        {"no digest while processing", input(true, 2, {}, false, true, false, {}), false, true},
        {"already tried this content", input(true, 2, {}, false, false, false, u"S"_s), false, false},
        {"tried other content", input(true, 2, {}, false, false, false, u"R"_s), false, true},
        {"current digest", input(true, 2, u"S"_s, true, false, false, {}), false, false},
        {"stale digest", input(true, 2, u"R"_s, true, false, false, {}), true, true},
        {"stale digest while processing", input(true, 2, u"R"_s, true, true, false, {}), true, false},
        {"digest without signature", input(true, 2, {}, true, false, false, {}), true, true},
        {"stale, tried this content", input(true, 2, u"R"_s, true, false, false, u"S"_s), true, false},
        {"stale but one meeting", input(true, 1, u"R"_s, true, false, false, {}), true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DayDigestPolicy::isStale(c.input), c.stale);
        EXPECT_EQ(DayDigestPolicy::shouldAutoRun(c.input), c.autoRun);
    }
}
