#pragma once

#include "contactgraph/SocialGraphAnalysis.h"

#include <vector>

namespace sayloom::SocialGraphAnalysis {

// Each person's index by id; of two people with one id the first keeps it.
QHash<QUuid, int> personIndex(const QList<Person> &people);
// The distinct indices of the meeting's known participants, ascending.
std::vector<int> meetingMembers(const MeetingRecord &meeting, const QHash<QUuid, int> &index);

} // namespace sayloom::SocialGraphAnalysis
