#pragma once

// A stand-in for the main window's part in the calendar: it owns the mode (the stored one and the
// shown one), the period, the entries read from a real store, the selection and the highlighted
// day, and answers the views' callbacks as the main window does. It logs every callback.

#include "ArchiveFixture.h"

#include "calendar/ArchiveCalendarEntries.h"
#include "calendar/ArchiveCalendarInputs.h"
#include "calendar/ArchiveCalendarTexts.h"
#include "calendar/ArchiveCalendarToolbar.h"
#include "calendar/ArchiveCalendarView.h"
#include "calendar/CalendarClock.h"
#include "foundation/UuidText.h"
#include "records/Records.h"

#include <QSet>
#include <QStringList>
#include <QVBoxLayout>
#include <QWidget>

namespace sayloom::testing {

using namespace Qt::StringLiterals;

class CalendarHost {
public:
    CalendarHost(ArchiveFixture &archive, const ArchiveCalendar &calendar, Date now)
        : m_archive(archive), m_calendar(calendar), m_now(now), clock([this] { return m_now; })
    {
        window.resize(780, 560);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        toolbar = new ArchiveCalendarToolbar(&window);
        view = new ArchiveCalendarView(&clock, &window);
        layout->addWidget(toolbar);
        layout->addWidget(view, 1);

        ArchiveCalendarActions actions;
        actions.detail = [this](const QUuid &id) { return detail(id); };
        actions.setMode = [this](ArchiveCalendarMode mode) {
            log(u"mode "_s + ArchiveCalendarModes::rawValue(mode));
            setMode(mode);
        };
        actions.shift = [this](int step) {
            log(u"shift "_s + QString::number(step));
            m_anchor = ArchiveCalendarRange(shownMode, m_anchor, m_calendar).shifted(step, m_calendar).anchor;
            m_selected.reset();
            m_highlighted.reset();
            push();
        };
        actions.today = [this] {
            log(u"today"_s);
            m_anchor = m_now;
            shownMode = ArchiveCalendarModes::storedMode(storedMode);
            m_selected.reset();
            m_highlighted.reset();
            push();
        };
        actions.pickDay = [this](Date day, std::optional<QUuid> id) {
            log(u"pick "_s + QString::number(m_calendar.dayOfMonth(day)) + u' ' + (id ? nameOf(*id) : u"none"_s));
            shownMode = ArchiveCalendarMode::week;
            m_anchor = day;
            m_highlighted = m_calendar.startOfDay(day);
            m_selected = id;
            push();
        };
        actions.open = [this](const QUuid &id) {
            log(u"open "_s + nameOf(id));
            opened.append(id);
        };
        actions.select = [this](std::optional<QUuid> id) {
            log(u"select "_s + (id ? nameOf(*id) : u"none"_s));
            m_selected = id;
            push();
        };
        view->setActions(actions);
        toolbar->onSetMode = actions.setMode;
        toolbar->onShift = actions.shift;
        toolbar->onToday = actions.today;
    }

    void setMode(ArchiveCalendarMode mode)
    {
        shownMode = mode;
        storedMode = ArchiveCalendarModes::rawValue(mode);
        push();
    }
    void show(ArchiveCalendarMode mode, Date anchor)
    {
        m_anchor = anchor;
        setMode(mode);
    }
    void setNow(Date now) { m_now = now; }
    Date now() const { return m_now; }
    void setLive(const QUuid &id) { m_live.insert(id); }
    void setArchiveEmpty(bool empty) { m_archiveEmpty = empty; }
    void reloadEntries() { m_reload = true; }

    // The entries of the shown period, made by the engine from the store's meetings.
    QList<ArchiveCalendarEntry> entries(const ArchiveCalendarRange &range) const
    {
        QList<ArchiveCalendarEntry> found;
        for (const Meeting &meeting : m_archive.context().fetch(FetchDescriptor<Meeting>())) {
            const bool live = m_live.contains(meeting.id());
            if (!ArchiveCalendarEntries::intersects(meeting.startedAt(), live, range.interval, m_now, meeting.duration()))
                continue;
            ArchiveCalendarSource source;
            source.id = meeting.id();
            source.title = meeting.title();
            source.start = meeting.startedAt();
            source.duration = meeting.duration();
            source.phaseRaw = meeting.processingState();
            source.sourceApp = meeting.sourceApp();
            source.interrupted = meeting.recordingInterrupted();
            source.imported = !meeting.importedSourceName().isEmpty();
            for (const Project &project : meeting.projects())
                source.projectColorIndices.append(int(project.colorIndex()));
            found.append(ArchiveCalendarEntries::entry(source, false, live));
        }
        return found;
    }

    std::optional<ArchiveCalendarEntryDetail> detail(const QUuid &id)
    {
        const std::optional<Meeting> meeting = fetchById<Meeting>(m_archive.context(), id);
        if (!meeting)
            return std::nullopt;
        ArchiveCalendarEntryDetail detail;
        detail.id = id;
        detail.title = meeting->title();
        detail.when = calendarEntryWhenText(meeting->startedAt(), m_live.contains(id), m_calendar, meeting->duration());
        detail.app = meeting->sourceApp();
        for (const Project &project : meeting->projects())
            detail.projects.append(project.name());
        return detail;
    }

    void push()
    {
        ArchiveCalendarInputs inputs;
        inputs.mode = shownMode;
        inputs.range = ArchiveCalendarRange(shownMode, m_anchor, m_calendar);
        // The entries are read again when the period changes (or when asked to), as the main window
        // reads them again on the store's change notices.
        if (!m_shownRange || !(*m_shownRange == inputs.range) || m_reload) {
            m_entries = entries(inputs.range);
            m_shownRange = inputs.range;
            m_reload = false;
        }
        inputs.entries = m_entries;
        inputs.isArchiveEmpty = m_archiveEmpty;
        inputs.calendar = m_calendar;
        inputs.highlightedDay = m_highlighted;
        // The selection reads as none while its entry is not among the shown ones.
        for (const ArchiveCalendarEntry &entry : std::as_const(inputs.entries)) {
            if (m_selected && entry.id == *m_selected)
                inputs.selectedEntryID = m_selected;
        }
        toolbar->setMode(shownMode);
        view->setInputs(inputs);
    }

    // Names meetings in the log by their titles.
    QString nameOf(const QUuid &id) const
    {
        const std::optional<Meeting> meeting = fetchById<Meeting>(m_archive.context(), id);
        return meeting ? meeting->title() : uuidText(id);
    }
    void log(const QString &call) { calls.append(call); }

    QWidget window;
    ArchiveCalendarToolbar *toolbar = nullptr;
    ArchiveCalendarView *view = nullptr;
    ArchiveCalendarMode shownMode = ArchiveCalendarMode::week;
    std::optional<QString> storedMode;
    QStringList calls;
    QList<QUuid> opened;

private:
    ArchiveFixture &m_archive;
    ArchiveCalendar m_calendar;
    Date m_now;
    Date m_anchor;
    std::optional<QUuid> m_selected;
    std::optional<Date> m_highlighted;
    QSet<QUuid> m_live;
    bool m_archiveEmpty = false;
    std::optional<ArchiveCalendarRange> m_shownRange;
    QList<ArchiveCalendarEntry> m_entries;
    bool m_reload = false;

public:
    CalendarClock clock;
};

} // namespace sayloom::testing
