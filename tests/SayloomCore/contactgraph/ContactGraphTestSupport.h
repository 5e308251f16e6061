#pragma once

#include "contactgraph/SocialGraphAnalysis.h"

#include <QUuid>

#include <initializer_list>
#include <vector>

namespace sayloom::testing {

using namespace SocialGraphAnalysis;

inline QUuid personID(int n)
{
    return QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

// People 0…count−1 with ids `personID(i)`.
inline QList<Person> people(int count, const QStringList &companies = {})
{
    QList<Person> list;
    for (int i = 0; i < count; ++i)
        list.append({personID(i), QStringLiteral("Человек %1").arg(i), i < companies.size() ? companies[i] : QString(), QString()});
    return list;
}

inline MeetingRecord meetingOf(std::initializer_list<int> members, double date, qint64 others = -1, QStringList projects = {},
                               QStringList parents = {})
{
    MeetingRecord meeting;
    meeting.id = QUuid::createUuid();
    meeting.date = Date(date);
    meeting.title = QStringLiteral("Встреча");
    for (int member : members)
        meeting.contactIDs.append(personID(member));
    meeting.otherParticipantCount = others >= 0 ? others : qint64(members.size());
    meeting.participantCount = meeting.otherParticipantCount + 1;
    meeting.projectNames = projects;
    meeting.parentProjectNames = parents;
    return meeting;
}

inline std::vector<Link> links(std::initializer_list<Link> list)
{
    return std::vector<Link>(list);
}

inline Edge edge(int a, int b, double weight)
{
    return Edge{a, b, 1, weight, Date(0), weight, false};
}

} // namespace sayloom::testing
