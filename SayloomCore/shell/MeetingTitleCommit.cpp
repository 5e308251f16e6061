#include "shell/MeetingTitleCommit.h"

#include "appstate/MeetingTitles.h"
#include "appstate/StoreSaving.h"
#include "meetingheader/HeaderEdits.h"
#include "records/Meeting.h"
#include "store/ModelContext.h"

using namespace Qt::StringLiterals;

namespace sayloom {

TitleCommit commitMeetingTitle(Meeting &meeting, const QString &text, ModelContext &context)
{
    if (!meeting.isLive() || meeting.isDeleted() || meeting.modelContext() != &context)
        return TitleCommit::notInStore;
    const QString title = normalizedMeetingTitle(text, meeting.startedAt());
    if (sameMeetingTitle(title, meeting.title()))
        return TitleCommit::unchanged;
    const bool hadOtherChanges = context.hasChanges();
    const QString previous = meeting.title();
    meeting.setTitle(title);
    if (StoreSaving::save(context, hadOtherChanges, u"название встречи"_s))
        return TitleCommit::changed;
    // With other pending work the save could not take the change back by itself.
    if (hadOtherChanges && !meeting.isDeleted())
        meeting.setTitle(previous);
    return TitleCommit::failed;
}

} // namespace sayloom
