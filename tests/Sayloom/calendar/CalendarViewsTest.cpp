#include "CalendarHost.h"
#include "TestSupport.h"

#include "assistant/ActivityCalendar.h"
#include "calendar/ActivityCalendarStrip.h"
#include "calendar/ActivityCalendarView.h"
#include "calendar/ArchiveCalendarBlock.h"
#include "calendar/ArchiveCalendarDayColumn.h"
#include "calendar/ArchiveCalendarEntryPopover.h"
#include "calendar/ArchiveCalendarMonthGrid.h"
#include "calendar/ArchiveCalendarViewLayout.h"
#include "calendar/ArchiveCalendarWeekGrid.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace sayloom;
using namespace sayloom::testing;
namespace Views = ArchiveCalendarViewLayout;

namespace {

const QTimeZone moscow("Europe/Moscow");

// An archive of two weeks in December 2026 (Moscow time): the week of Monday 14 with overlapping
// meetings on Monday, a meeting from 23:30 to 00:45, an imported, an interrupted and a running
// recording, and the week of Monday 7 with meetings at 5:30 and 10:00. "Now" is Thursday 17 at 11:00.
class CalendarViewsTest : public ::testing::Test {
protected:
    CalendarViewsTest()
    {
        Project project = archive.project(u"Запуск"_s);
        project.setColorIndex(3);
        planning = builder(u"Планёрка"_s, at(14, 10, 0), 45 * 60).source(u"Zoom"_s, u"us.zoom"_s).project(project).build().id();
        review = builder(u"Ревью"_s, at(14, 10, 5), 30 * 60).build().id();
        call = builder(u"Созвон"_s, at(14, 10, 30), 60 * 60).build().id();
        release = builder(u"Ночной релиз"_s, at(15, 23, 30), 75 * 60).build().id();
        imported = builder(u"Импорт"_s, at(16, 14, 0), 30 * 60).imported(false, true).build().id();
        interrupted = builder(u"Оборванная"_s, at(16, 16, 0), 20 * 60).interrupted().build().id();
        live = builder(u"Идёт запись"_s, at(16, 22, 0), 0).build().id();
        builder(u"Ранняя"_s, at(8, 5, 30), 20 * 60).build();
        builder(u"Утренняя"_s, at(9, 10, 0), 30 * 60).build();
        archive.context().save();
    }

    MeetingBuilder builder(const QString &title, Date start, double seconds)
    {
        return MeetingBuilder(archive, title, start.secondsSince1970(), seconds);
    }

    static Date at(int day, int hour = 0, int minute = 0)
    {
        return Date::fromDateTime(QDateTime(QDate(2026, 12, day), QTime(hour, minute), moscow));
    }

    static ArchiveCalendar calendar() { return ArchiveCalendarClock::calendar(moscow, QLocale(u"ru_RU"_s)); }

    std::unique_ptr<CalendarHost> host(ArchiveCalendarMode mode, Date anchor)
    {
        auto made = std::make_unique<CalendarHost>(archive, calendar(), at(17, 11, 0));
        made->setLive(live);
        made->show(mode, anchor);
        made->window.show();
        made->window.activateWindow();
        EXPECT_TRUE(waitUntil([&] { return made->window.isActiveWindow(); }));
        return made;
    }

    static ArchiveCalendarDayColumn *column(CalendarHost &host, int dayOfMonth)
    {
        for (ArchiveCalendarDayColumn *column : host.view->weekGrid()->dayColumns()) {
            if (calendar().dayOfMonth(column->content().day) == dayOfMonth)
                return column;
        }
        return nullptr;
    }

    static ArchiveCalendarBlock *block(CalendarHost &host, int dayOfMonth, const QUuid &id)
    {
        ArchiveCalendarDayColumn *day = column(host, dayOfMonth);
        if (!day)
            return nullptr;
        for (ArchiveCalendarBlock *block : day->blocks()) {
            if (block->look().entry.id == id)
                return block;
        }
        return nullptr;
    }

    static ArchiveCalendarMonthCell *monthCell(CalendarHost &host, int dayOfMonth)
    {
        for (ArchiveCalendarMonthCell *cell : host.view->monthGrid()->cells()) {
            if (cell->inFocus() && calendar().dayOfMonth(cell->cell().day) == dayOfMonth)
                return cell;
        }
        return nullptr;
    }

    static void click(QWidget *widget, QPoint point = QPoint())
    {
        ASSERT_NE(widget, nullptr);
        QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, point.isNull() ? widget->rect().center() : point);
    }

    ArchiveFixture archive;
    QUuid planning, review, call, release, imported, interrupted, live;
};

} // namespace

TEST_F(CalendarViewsTest, BlocksStandWhereTheDayLayoutPutsThem)
{
    auto shown = host(ArchiveCalendarMode::week, at(14));
    ArchiveCalendarWeekGrid *grid = shown->view->weekGrid();
    ASSERT_EQ(shown->view->currentWidget(), grid);
    ASSERT_EQ(grid->dayColumns().size(), 7);

    // Every block: the frame of the day layout in its column's width, on whole pixels.
    int blocks = 0;
    for (ArchiveCalendarDayColumn *day : grid->dayColumns()) {
        const QList<ArchiveCalendarLayout::Placed> placed = ArchiveCalendarLayout::place(grid->plan().segmentsOf(day->content().day));
        ASSERT_EQ(day->blocks().size(), placed.size());
        for (qsizetype i = 0; i < placed.size(); ++i) {
            ArchiveCalendarBlock *piece = day->blocks()[i];
            Views::BlockFrame frame = Views::blockFrame(placed[i], day->columnWidth(), grid->plan().scale);
            if (piece->look().isLive)
                frame.frameHeight = frame.visibleHeight = Views::liveBlockHeight(placed[i].segment, shown->now(), calendar(), grid->plan().scale);
            EXPECT_EQ(piece->frame(), frame) << piece->spokenText().toStdString();
            EXPECT_EQ(piece->geometry(), QRect(qRound(frame.x), qRound(frame.y), qRound(frame.width), qRound(frame.frameHeight)));
            ++blocks;
        }
    }
    // Monday's three, the release on two days, the import, the interruption, the live one on two days.
    EXPECT_EQ(blocks, 9);

    // Monday: two side by side, the third cascaded over both, which lay out above it only.
    const double width = column(*shown, 14)->columnWidth();
    EXPECT_DOUBLE_EQ(block(*shown, 14, planning)->frame().x, 2);
    EXPECT_DOUBLE_EQ(block(*shown, 14, review)->frame().x, (width - 4) / 2 + 2);
    EXPECT_DOUBLE_EQ(block(*shown, 14, call)->frame().x, 12);
    EXPECT_TRUE(block(*shown, 14, call)->look().isCascaded);
    EXPECT_DOUBLE_EQ(block(*shown, 14, planning)->frame().contentHeight(), 30);
    EXPECT_TRUE(block(*shown, 14, planning)->isCompactLayout());

    // 23:30–00:45: the label and popover on Tuesday, a tail on Wednesday.
    EXPECT_FALSE(block(*shown, 15, release)->look().isTail);
    EXPECT_TRUE(block(*shown, 16, release)->look().isTail);
    EXPECT_EQ(block(*shown, 16, release)->spokenText(), u"↳ Ночной релиз"_s);
    EXPECT_EQ(Views::flagSymbol(block(*shown, 16, imported)->look().entry), u"square.and.arrow.down"_s);
    EXPECT_EQ(Views::flagSymbol(block(*shown, 16, interrupted)->look().entry), u"exclamationmark.triangle"_s);

    // The running recording began yesterday: its own piece runs to the end of that day, today's
    // piece is a tail up to now, and today's column carries the current-time line.
    EXPECT_TRUE(block(*shown, 16, live)->look().isLive);
    EXPECT_DOUBLE_EQ(block(*shown, 16, live)->frame().frameHeight, 120);
    EXPECT_TRUE(block(*shown, 17, live)->look().isTail);
    EXPECT_DOUBLE_EQ(block(*shown, 17, live)->frame().frameHeight, 660);
    EXPECT_EQ(column(*shown, 17)->nowLineTop(), 657.0);
    EXPECT_EQ(column(*shown, 16)->nowLineTop(), std::nullopt);
}

TEST_F(CalendarViewsTest, GridScrollsToTheWorkingHours)
{
    struct Case {
        const char *name;
        Date anchor;
        int hour;
    };
    const Case cases[] = {
        {"empty week", at(1), 8},
        {"meetings at 5:30 and 10:00", at(8), 9},
    };
    for (const Case &c : cases) {
        auto shown = host(ArchiveCalendarMode::week, c.anchor);
        ArchiveCalendarWeekGrid *grid = shown->view->weekGrid();
        EXPECT_EQ(grid->plan().scrollHour, c.hour) << c.name;
        const int target = qRound(grid->plan().scale.offsets()[size_t(c.hour)]);
        EXPECT_TRUE(waitUntil([&] { return grid->scrollArea()->verticalScrollBar()->value() == target; }))
            << c.name << ": at " << grid->scrollArea()->verticalScrollBar()->value() << ", expected " << target;
        EXPECT_EQ(grid->emptyNotice()->isVisible(), c.hour == 8) << c.name;
    }
}

TEST_F(CalendarViewsTest, ClickOnATailOpensThePopoverBesideThePrimaryPiece)
{
    auto shown = host(ArchiveCalendarMode::week, at(14));
    ArchiveCalendarWeekGrid *grid = shown->view->weekGrid();
    click(block(*shown, 16, release));
    EXPECT_EQ(shown->calls, QStringList{u"select Ночной релиз"_s});
    ASSERT_TRUE(grid->popover()->isVisible());
    ASSERT_TRUE(grid->popover()->detail().has_value());
    EXPECT_EQ(grid->popover()->detail()->id, release);
    ArchiveCalendarBlock *primary = block(*shown, 15, release);
    EXPECT_EQ(grid->popover()->anchor(), QRect(primary->mapToGlobal(QPoint(0, 0)), primary->size()));
    EXPECT_EQ(grid->popover()->width(), 300);
    // Both pieces of the selected meeting come to the front.
    EXPECT_TRUE(block(*shown, 15, release)->look().isSelected);
    EXPECT_TRUE(block(*shown, 16, release)->look().isSelected);

    // A click on an empty part of a column clears the selection and closes the popover.
    ArchiveCalendarDayColumn *thursday = column(*shown, 17);
    click(thursday, QPoint(10, 5));
    EXPECT_TRUE(waitUntil([&] { return !grid->popover()->isVisible(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(shown->calls, (QStringList{u"select Ночной релиз"_s, u"select none"_s}));

    // Dismissing the popover (Escape) clears the selection it was shown for.
    click(block(*shown, 15, release));
    ASSERT_TRUE(grid->popover()->isVisible());
    QTest::keyClick(grid->popover(), Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return shown->calls.size() == 4; }));
    EXPECT_EQ(shown->calls.value(3), u"select none"_s);
    EXPECT_FALSE(grid->popover()->isVisible());
}

TEST_F(CalendarViewsTest, OpenClearsTheSelectionThenHandsTheMeetingToTheHostOnce)
{
    for (const bool byReturnKey : {false, true}) {
        auto shown = host(ArchiveCalendarMode::week, at(14));
        ArchiveCalendarWeekGrid *grid = shown->view->weekGrid();
        click(block(*shown, 14, planning));
        ASSERT_TRUE(grid->popover()->isVisible());
        const QStringList texts = grid->popover()->shownTexts();
        EXPECT_EQ(texts.value(0), u"Планёрка"_s);
        EXPECT_EQ(texts.value(1), u"Пн, 14 дек · 10:00 · 45 мин записи"_s);
        EXPECT_TRUE(texts.contains(u"Zoom"_s));
        EXPECT_TRUE(texts.contains(u"Запуск"_s));
        ASSERT_NE(grid->popover()->openButton(), nullptr);
        if (byReturnKey)
            QTest::keyClick(grid->popover(), Qt::Key_Return);
        else
            grid->popover()->openButton()->click();
        EXPECT_TRUE(waitUntil([&] { return !grid->popover()->isVisible(); }));
        QCoreApplication::processEvents();
        EXPECT_EQ(shown->calls, (QStringList{u"select Планёрка"_s, u"select none"_s, u"open Планёрка"_s})) << byReturnKey;
        EXPECT_EQ(shown->opened, QList<QUuid>{planning});
    }
}

TEST_F(CalendarViewsTest, PopoverOfAVanishedMeetingSaysSoWithoutAButton)
{
    auto shown = host(ArchiveCalendarMode::week, at(14));
    // The meeting goes while its block is still on screen.
    archive.context().remove(*fetchById<Meeting>(archive.context(), imported));
    archive.context().save();
    click(block(*shown, 16, imported));
    ArchiveCalendarEntryPopover *popover = shown->view->weekGrid()->popover();
    ASSERT_TRUE(popover->isVisible());
    EXPECT_EQ(popover->detail(), std::nullopt);
    EXPECT_EQ(popover->shownTexts(), QStringList{u"Встреча больше не существует."_s});
    EXPECT_EQ(popover->openButton(), nullptr);
}

TEST_F(CalendarViewsTest, ShortcutsReachTheHostAlsoInTheEmptyState)
{
    const struct {
        QKeySequence keys;
        QString call;
    } shortcuts[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_2), u"mode week"_s},  // already the mode: still called
        {QKeySequence(Qt::CTRL | Qt::Key_Left), u"shift -1"_s},
        {QKeySequence(Qt::CTRL | Qt::Key_Right), u"shift 1"_s},
        {QKeySequence(Qt::CTRL | Qt::Key_T), u"today"_s},
        {QKeySequence(Qt::CTRL | Qt::Key_1), u"mode workWeek"_s},
        {QKeySequence(Qt::CTRL | Qt::Key_3), u"mode month"_s},
    };
    for (const bool empty : {true, false}) {
        auto shown = host(ArchiveCalendarMode::week, at(14));
        shown->setArchiveEmpty(empty);
        shown->push();
        shown->view->setFocus();
        ASSERT_TRUE(waitUntil([&] { return shown->view->isAncestorOf(QApplication::focusWidget()) || shown->view->hasFocus(); }));
        for (const auto &shortcut : shortcuts) {
            shown->calls.clear();
            QTest::keySequence(QApplication::focusWidget(), shortcut.keys);
            EXPECT_EQ(shown->calls, QStringList{shortcut.call}) << (empty ? "empty " : "") << shortcut.call.toStdString();
            if (empty) {
                EXPECT_EQ(shown->view->currentWidget(), shown->view->emptyState());
            }
        }
        EXPECT_EQ(shown->view->currentWidget() == shown->view->monthGrid(), !empty);
    }
}

TEST_F(CalendarViewsTest, MonthLinesPickTheirDayAndEntry)
{
    auto shown = host(ArchiveCalendarMode::month, at(10));
    ArchiveCalendarMonthGrid *grid = shown->view->monthGrid();
    ASSERT_EQ(shown->view->currentWidget(), grid);
    ASSERT_EQ(grid->cells().size(), 42);
    EXPECT_EQ(grid->entryLimit(), Views::monthEntryLimit(grid->height()));
    ASSERT_EQ(grid->entryLimit(), 2);
    EXPECT_FALSE(grid->emptyNotice()->isVisible());

    // Monday 14 holds three recordings: the first line, then the count of the other two.
    ArchiveCalendarMonthCell *monday = monthCell(*shown, 14);
    ASSERT_NE(monday, nullptr);
    ASSERT_EQ(monday->lines().size(), 2);
    EXPECT_EQ(monday->lines()[0]->entry()->id, planning);
    EXPECT_EQ(monday->lines()[1]->text(), u"ещё 2 ›"_s);

    struct Case {
        const char *name;
        std::function<void()> clickIt;
        QString call;
    };
    const Case cases[] = {
        {"recording line", [&] { click(monthCell(*shown, 14)->lines()[0]); }, u"pick 14 Планёрка"_s},
        {"counting line", [&] { click(monthCell(*shown, 14)->lines()[1]); }, u"pick 14 none"_s},
        {"empty part of a cell", [&] {
             ArchiveCalendarMonthCell *cell = monthCell(*shown, 16);
             click(cell, QPoint(8, cell->height() - 4));
         }, u"pick 16 none"_s},
    };
    for (const Case &c : cases) {
        shown->setMode(ArchiveCalendarMode::month);
        shown->calls.clear();
        c.clickIt();
        EXPECT_EQ(shown->calls, QStringList{c.call}) << c.name;
        // The host shows the week of that day, without storing the mode.
        EXPECT_EQ(shown->view->currentWidget(), shown->view->weekGrid()) << c.name;
        EXPECT_EQ(shown->storedMode, u"month"_s) << c.name;
        EXPECT_TRUE(shown->toolbar->modeButton(ArchiveCalendarMode::week)->isChecked()) << c.name;
    }
}

TEST_F(CalendarViewsTest, StripPicksOnlyDaysWithMeetings)
{
    QList<ActivityCalendar::Entry> recorded;
    for (const Meeting &meeting : archive.context().fetch(FetchDescriptor<Meeting>()))
        recorded.append({meeting.startedAt(), meeting.duration()});
    const ActivityCalendar activity(at(17, 11, 0), recorded, calendar());

    ActivityCalendarView strip;
    strip.setTimeZone(moscow);
    strip.setCalendar(activity);
    strip.setSelectedDay(at(17));
    QList<Date> picked;
    strip.onSelectDay = [&](Date day) { picked.append(day); };
    strip.resize(360, strip.sizeHint().height());
    strip.show();
    ASSERT_TRUE(waitUntil([&] { return strip.isVisible(); }));
    EXPECT_EQ(strip.summaryText(), ActivityCalendarStrip::summaryText(activity, moscow));

    auto cellOf = [&](int dayOfMonth) {
        for (const ActivityCalendarView::CellIndex &cell : strip.presentCells()) {
            if (strip.dayAt(cell)->date == at(dayOfMonth))
                return cell;
        }
        ADD_FAILURE() << "no cell for " << dayOfMonth;
        return ActivityCalendarView::CellIndex{};
    };
    const QPoint emptyDay = strip.cellRect(cellOf(12)).center().toPoint();
    const QPoint busyDay = strip.cellRect(cellOf(14)).center().toPoint();
    QTest::mouseClick(&strip, Qt::LeftButton, Qt::NoModifier, emptyDay);
    EXPECT_TRUE(picked.isEmpty());
    QTest::mouseClick(&strip, Qt::LeftButton, Qt::NoModifier, busyDay);
    EXPECT_EQ(picked, QList<Date>{at(14)});

    // A drag entering a cell does not light it; a plain move does.
    QMouseEvent drag(QEvent::MouseMove, QPointF(busyDay), QPointF(strip.mapToGlobal(busyDay)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&strip, &drag);
    EXPECT_EQ(strip.hoveredCell(), std::nullopt);
    QMouseEvent move(QEvent::MouseMove, QPointF(busyDay), QPointF(strip.mapToGlobal(busyDay)), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&strip, &move);
    EXPECT_EQ(strip.hoveredCell(), cellOf(14));

    // The shown day is the one selected element of the strip.
    QAccessibleInterface *tree = QAccessible::queryAccessibleInterface(&strip);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->childCount(), 30);
    QStringList selected;
    for (int i = 0; i < tree->childCount(); ++i) {
        if (tree->child(i)->state().selected)
            selected.append(tree->child(i)->text(QAccessible::Name));
    }
    EXPECT_EQ(selected, QStringList{u"Чт, 17 декабря — без встреч"_s});
}

TEST_F(CalendarViewsTest, TodaysPieceOfYesterdaysRecordingGrowsWithTheClock)
{
    auto shown = host(ArchiveCalendarMode::week, at(14));
    ASSERT_NE(block(*shown, 17, live), nullptr);
    EXPECT_DOUBLE_EQ(block(*shown, 17, live)->frame().frameHeight, 660);
    shown->setNow(at(17, 11, 30));
    shown->clock.tick();
    ASSERT_NE(block(*shown, 17, live), nullptr);
    EXPECT_DOUBLE_EQ(block(*shown, 17, live)->frame().frameHeight, 690);
    EXPECT_DOUBLE_EQ(block(*shown, 16, live)->frame().frameHeight, 120);
    EXPECT_EQ(column(*shown, 17)->nowLineTop(), 687.0);
}

TEST_F(CalendarViewsTest, ToolbarFollowsTheModeAndSpeaksOfCtrl)
{
    auto shown = host(ArchiveCalendarMode::week, at(14));
    ArchiveCalendarToolbar *toolbar = shown->toolbar;
    EXPECT_EQ(toolbar->picker()->width(), 220);
    EXPECT_EQ(toolbar->picker()->toolTip(), u"Будни (без пустых выходных) — Ctrl+1, неделя — Ctrl+2, месяц — Ctrl+3"_s);
    EXPECT_EQ(toolbar->previousButton()->toolTip(), u"Предыдущая неделя (Ctrl+←)"_s);
    EXPECT_EQ(toolbar->todayButton()->toolTip(), u"Перейти к сегодняшнему дню (Ctrl+T)"_s);
    click(toolbar->modeButton(ArchiveCalendarMode::month));
    EXPECT_EQ(shown->calls, QStringList{u"mode month"_s});
    EXPECT_EQ(toolbar->previousButton()->toolTip(), u"Предыдущий месяц (Ctrl+←)"_s);
    EXPECT_EQ(toolbar->nextButton()->toolTip(), u"Следующий месяц (Ctrl+→)"_s);
    click(toolbar->modeButton(ArchiveCalendarMode::workWeek));
    EXPECT_EQ(toolbar->nextButton()->toolTip(), u"Следующая неделя (Ctrl+→)"_s);
    // The work week hides the empty weekend of the same period.
    EXPECT_EQ(shown->view->weekGrid()->dayColumns().size(), 5);
    shown->calls.clear();
    click(toolbar->previousButton());
    click(toolbar->todayButton());
    EXPECT_EQ(shown->calls, (QStringList{u"shift -1"_s, u"today"_s}));
}

// The way through the calendar as the main window wires it: Ctrl+3 shows the month, picking a day
// shows its week with the day marked and scrolled to, a click on a block opens its popover and
// «Открыть» hands that meeting to the host. Screenshots of every view are kept as test output.
TEST_F(CalendarViewsTest, FromTheMonthToAMeeting)
{
    auto shown = host(ArchiveCalendarMode::week, at(17));
    const QString folder = QStringLiteral(SAYLOOM_BINARY_DIR "/tests/calendar-screenshots");
    QDir().mkpath(folder);
    EXPECT_TRUE(shown->window.grab().save(folder + u"/week.png"_s));

    shown->view->setFocus();
    ASSERT_TRUE(waitUntil([&] { return shown->view->hasFocus() || shown->view->isAncestorOf(QApplication::focusWidget()); }));
    QTest::keySequence(QApplication::focusWidget(), QKeySequence(Qt::CTRL | Qt::Key_3));
    ASSERT_EQ(shown->view->currentWidget(), shown->view->monthGrid());
    EXPECT_TRUE(shown->toolbar->modeButton(ArchiveCalendarMode::month)->isChecked());
    EXPECT_TRUE(shown->window.grab().save(folder + u"/month.png"_s));

    ArchiveCalendarMonthCell *wednesday = monthCell(*shown, 16);
    click(wednesday, QPoint(8, wednesday->height() - 4));
    ArchiveCalendarWeekGrid *grid = shown->view->weekGrid();
    ASSERT_EQ(shown->view->currentWidget(), grid);
    EXPECT_EQ(shown->storedMode, u"month"_s);
    EXPECT_EQ(shown->view->inputs().highlightedDay, at(16));
    EXPECT_TRUE(column(*shown, 16)->content().isHighlighted);
    EXPECT_EQ(grid->headerTexts().value(2), u"Ср 16"_s);
    // One hour before the day's first meeting from 6:00 on: the import at 14:00.
    EXPECT_EQ(grid->plan().scrollHour, 13);
    const int target = std::min(qRound(grid->plan().scale.offsets()[13]), grid->scrollArea()->verticalScrollBar()->maximum());
    EXPECT_TRUE(waitUntil([&] { return grid->scrollArea()->verticalScrollBar()->value() == target; }));

    click(block(*shown, 16, imported));
    ASSERT_TRUE(grid->popover()->isVisible());
    EXPECT_EQ(grid->popover()->shownTexts().value(0), u"Импорт"_s);
    EXPECT_TRUE(grid->popover()->grab().save(folder + u"/popover.png"_s));
    grid->popover()->openButton()->click();
    EXPECT_EQ(shown->opened, QList<QUuid>{imported});

    shown->setMode(ArchiveCalendarMode::workWeek);
    EXPECT_TRUE(shown->window.grab().save(folder + u"/work-week.png"_s));

    QList<ActivityCalendar::Entry> recorded;
    for (const Meeting &meeting : archive.context().fetch(FetchDescriptor<Meeting>()))
        recorded.append({meeting.startedAt(), meeting.duration()});
    ActivityCalendarView strip;
    strip.setTimeZone(moscow);
    strip.setCalendar(ActivityCalendar(at(17, 11, 0), recorded, calendar()));
    strip.setSelectedDay(at(17));
    strip.resize(380, strip.sizeHint().height());
    EXPECT_TRUE(strip.grab().save(folder + u"/strip.png"_s));
}
