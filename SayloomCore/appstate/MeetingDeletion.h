#pragma once

#include "records/Meeting.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <functional>

namespace sayloom {

class ModelContext;

namespace MeetingDeletion {

// Deletes the meetings that are still in a context and saves. Only after the save went through
// are their recording folders removed (a symbolic link as a link, never its target); a failed save
// keeps every folder, goes to the store-health alert and is logged. `beforeDelete` runs for each
// meeting about to be deleted. Answers whether the deletion was saved.
bool deleteMeetings(const QList<Meeting> &meetings, ModelContext &context, const QString &recordingsRoot,
                    const std::function<void(const QUuid &)> &beforeDelete = {});

} // namespace MeetingDeletion

} // namespace sayloom
