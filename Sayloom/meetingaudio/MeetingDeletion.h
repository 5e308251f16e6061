#pragma once

#include <QList>
#include <QSet>
#include <QUuid>

namespace sayloom {

class AppState;
class Meeting;

namespace MeetingDeletion {

// Stops the work that refers to these meetings before they are deleted: their queued
// transcriptions (and the running one after a call), their re-recognition, and the meeting-scoped
// operations touching them (each line shows "Останавливаю…" and the operation ends silently);
// they leave the queue of the automatic language-model pass. Nothing here fails.
void cancelWork(AppState &state, const QSet<QUuid> &meetingIDs);

// `cancelWork`, then the state's deletion (records, save, folders once saved). Answers whether the
// deletion was saved.
bool deleteMeetings(AppState &state, const QList<Meeting> &meetings);

} // namespace MeetingDeletion

} // namespace sayloom
