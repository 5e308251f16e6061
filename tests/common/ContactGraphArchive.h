#pragma once

#include "ArchiveFixture.h"

#include "foundation/Date.h"
#include "records/Meeting.h"
#include "records/Speaker.h"

#include <QList>
#include <QStringList>

namespace sayloom::testing {

// A stored archive for the contact graph: the owner; three groups of four people who meet among
// themselves (the first one, with the bridge, in 40 meetings, 17 of them filed under "Альфа"); a person who meets two
// groups (the bridge); a person who meets only the owner; a meeting of the owner with an unnamed
// voice only; and a meeting filed under a project whose parent chain loops back to it. All
// meetings lie before `now`; the archive is saved.
struct ContactGraphArchive {
    static constexpr double now = 1'796'126'400;   // 2026-12-01 12:00 UTC
    static constexpr double day = 86'400;

    explicit ContactGraphArchive(ArchiveFixture &archive);

    ArchiveFixture &archive;
    Speaker owner;
    QList<Speaker> people;          // named people, owner left out, in creation order
    QList<Meeting> meetings;        // every meeting, oldest first
    QUuid ownerWithVoiceID;         // the owner and an unnamed voice
    QUuid loopMeetingID;            // filed under "Петля А", whose parent chain loops

    Speaker person(const QString &name) const;   // one of `people`; the owner for an unknown name
    Meeting addMeeting(const QString &title, double daysAgo, const QList<Speaker> &participants, double duration = 3600);
};

} // namespace sayloom::testing
