#pragma once

#include <QString>

namespace sayloom {

class Meeting;
class ModelContext;

// What committing a typed title did.
enum class TitleCommit {
    notInStore,   // the meeting is no longer in a store context: nothing changed
    unchanged,    // the title already read so
    changed,      // the new title was saved
    failed,       // the save failed: the title went back and the store-health alert was told
};

// Stores the text, trimmed of white space and line breaks, as the meeting's title, or the
// meeting's default title for its start when the trimmed text is empty; saves only when the title
// changes (canonically equivalent texts are the same title). A failed save takes back only this change (other pending work of the context stays)
// and reports through the store-health record.
TitleCommit commitMeetingTitle(Meeting &meeting, const QString &text, ModelContext &context);

} // namespace sayloom
