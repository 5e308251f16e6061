// What the companion service may read of the application state and start in it.

#include "appstate/AppState.h"

#include "appstate/StoreLookups.h"
#include "capture/MeetingTrackFiles.h"
#include "models/BackgroundWork.h"
#include "store/ModelContext.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace sayloom {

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

QSet<QUuid> AppState::companionBusyMeetingIDs() const
{
    QSet<QUuid> busy = m_meetingPipeline->state().busyMeetingIDs();
    if (m_recordingMeetingID)
        busy.insert(*m_recordingMeetingID);
    return busy;
}

std::optional<AppState::CompanionLiveRecording> AppState::companionLiveRecording()
{
    if (!m_recordingMeetingID)
        return std::nullopt;
    const std::optional<Meeting> meeting = StoreLookups::fetchMeeting(*m_recordingMeetingID, mainContext());
    CompanionLiveRecording live;
    if (m_recordingStartedAt)
        live.startedAt = *m_recordingStartedAt;
    else if (meeting)
        live.startedAt = meeting->startedAt();
    else
        live.startedAt = Date::now();
    if (meeting)
        live.app = meeting->sourceApp();
    return live;
}

AppState::CompanionTracks AppState::companionTrackFiles(const Meeting &meeting)
{
    return {MeetingTrackFiles::micTrackURL(meeting),
            MeetingTrackFiles::trackURL(meeting, MeetingTrackFiles::systemFileName)};
}

QCoro::Task<std::pair<QList<TranscriptSearchIndex::Hit>, bool>>
AppState::companionSearch(QString query, qint64 limit, std::optional<QString> speaker)
{
    QPointer<AppState> self(this);
    const QList<Meeting> meetings = meetingsNotRecording(mainContext());
    QList<QUuid> ids;
    for (const Meeting &meeting : meetings)
        ids.append(meeting.id());
    co_await warmSearchIndex(meetings);
    if (!self)
        co_return std::pair<QList<TranscriptSearchIndex::Hit>, bool>{{}, false};
    // Only what the index holds is searched; the flag says whether that was everything.
    const bool complete = m_searchIndex.uncachedIDs(ids).isEmpty();
    TranscriptSearchIndex::Documents documents;
    for (const TranscriptSearchIndex::Document &document : m_searchIndex.cachedDocuments(ids))
        if (document.kind != TranscriptSearchIndex::Document::Kind::title)
            documents.append(document);
    const TranscriptSearchIndex::SearchResult result = co_await runInBackground(
        [query, documents, limit, speaker] { return TranscriptSearchIndex::search(query, documents, limit, speaker); });
    co_return std::pair{result.hits, complete};
}

void AppState::companionWarmSearchIndex()
{
    if (m_recordingMeetingID || !m_meetingPipeline->state().busyMeetingIDs().isEmpty())
        return;
    const QList<Meeting> meetings = meetingsNotRecording(mainContext());
    QPointer<AppState> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, meetings] {
            if (self)
                [](QPointer<AppState> state, QList<Meeting> list) -> QCoro::Task<> {
                    if (state)
                        co_await state->warmSearchIndex(list);
                }(self, meetings);
        },
        Qt::QueuedConnection);
}

} // namespace sayloom
