// What the companion service may read of the application state and start in it.

#include "appstate/CompanionHostOperations.h"

#include "appstate/AppState.h"

#include "appstate/StoreLookups.h"
#include "capture/MeetingTrackFiles.h"
#include "models/BackgroundWork.h"
#include "store/ModelContext.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace sayloom::CompanionHostOperations {

namespace {

// The meetings the companion may see, newest first: every one not being recorded. A failed fetch
// gives none.
QList<Meeting> meetingsNotRecording(ModelContext &context)
{
    FetchDescriptor<Meeting> descriptor;
    descriptor.predicate = Predicate::notEqual(u"processingState"_s, u"recording"_s);
    descriptor.sortBy = {SortDescriptor{u"startedAt"_s, false}};
    try {
        return context.fetch(descriptor);
    } catch (const std::exception &) {
        return {};
    }
}

} // namespace

QSet<QUuid> busyMeetingIDs(const AppState &state)
{
    QSet<QUuid> busy = state.meetingPipeline().state().busyMeetingIDs();
    if (const std::optional<QUuid> recording = state.recordingMeetingID())
        busy.insert(*recording);
    return busy;
}

std::optional<LiveRecording> liveRecording(AppState &state)
{
    const std::optional<QUuid> recording = state.recordingMeetingID();
    if (!recording)
        return std::nullopt;
    const std::optional<Meeting> meeting = StoreLookups::fetchMeeting(*recording, state.mainContext());
    LiveRecording live;
    if (const std::optional<Date> started = state.recordingStartedAt())
        live.startedAt = *started;
    else if (meeting)
        live.startedAt = meeting->startedAt();
    else
        live.startedAt = Date::now();
    if (meeting)
        live.app = meeting->sourceApp();
    return live;
}

Tracks trackFiles(const Meeting &meeting)
{
    return {MeetingTrackFiles::micTrackURL(meeting),
            MeetingTrackFiles::trackURL(meeting, MeetingTrackFiles::systemFileName)};
}

QCoro::Task<std::pair<QList<TranscriptSearchIndex::Hit>, bool>> search(AppState &state, QString query, qint64 limit,
                                                                        std::optional<QString> speaker)
{
    QPointer<AppState> self(&state);
    const QList<Meeting> meetings = meetingsNotRecording(state.mainContext());
    QList<QUuid> ids;
    for (const Meeting &meeting : meetings)
        ids.append(meeting.id());
    co_await state.warmSearchIndex(meetings);
    if (!self)
        co_return std::pair<QList<TranscriptSearchIndex::Hit>, bool>{{}, false};
    // Only what the index holds is searched; the flag says whether that was everything.
    TranscriptSearchIndex &index = self->searchIndex();
    const bool complete = index.uncachedIDs(ids).isEmpty();
    TranscriptSearchIndex::Documents documents;
    for (const TranscriptSearchIndex::Document &document : index.cachedDocuments(ids))
        if (document.kind != TranscriptSearchIndex::Document::Kind::title)
            documents.append(document);
    // Only named values go into an awaited call (g++ 12 destroys a temporary argument twice).
    const auto searching = [query, documents, limit, speaker] {
        return TranscriptSearchIndex::search(query, documents, limit, speaker);
    };
    const TranscriptSearchIndex::SearchResult result = co_await runInBackground(searching);
    co_return std::pair{result.hits, complete};
}

void warmSearchIndex(AppState &state)
{
    if (!busyMeetingIDs(state).isEmpty())
        return;
    const QList<Meeting> meetings = meetingsNotRecording(state.mainContext());
    QPointer<AppState> self(&state);
    QMetaObject::invokeMethod(
        &state,
        [self, meetings] {
            if (self)
                [](QPointer<AppState> state, QList<Meeting> list) -> QCoro::Task<> {
                    if (state)
                        co_await state->warmSearchIndex(list);
                }(self, meetings);
        },
        Qt::QueuedConnection);
}

} // namespace sayloom::CompanionHostOperations
