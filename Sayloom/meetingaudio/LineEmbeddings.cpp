#include "meetingaudio/LineEmbeddings.h"

#include "appstate/AppState.h"
#include "appstate/StoreLookups.h"
#include "capture/MeetingTrackFiles.h"
#include "diarization/DiarizationService.h"
#include "editing/UtteranceSplit.h"
#include "foundation/Log.h"
#include "recognition/SpeakerStore.h"
#include "recognition/VoiceEmbedding.h"
#include "records/Records.h"
#include "storage/StoreHealth.h"
#include "store/ModelContext.h"

#include <QPointer>
#include <QSet>

using namespace Qt::StringLiterals;

namespace sayloom {

namespace {

// A speaker's print of the meeting is learnt again from this much voiced speech.
constexpr double refreshMinSeconds = 20;
// The voice-change scan needs this much of the line on each side of a change.
constexpr double proposalMinSideSeconds = 1;

void unmark(AppState &state, const QList<QUuid> &ids)
{
    QSet<QUuid> marked = state.recomputingUtteranceIDs();
    for (const QUuid &id : ids)
        marked.remove(id);
    state.setRecomputingUtteranceIDs(marked);
}

QCoro::Task<> recomputeOnTrack(QPointer<AppState> guard, QList<QUuid> ids, QUuid meetingID, QString track)
{
    ModelContext &context = guard->mainContext();
    QList<QUuid> found;
    QList<std::pair<double, double>> ranges;
    const QHash<QUuid, Utterance> lines = StoreLookups::utterancesByID(ids, context);
    for (const QUuid &id : ids) {
        const auto line = lines.constFind(id);
        if (line == lines.cend())
            continue;
        found.append(id);
        ranges.append({line->start(), line->end()});
    }
    if (found.isEmpty()) {
        unmark(*guard, ids);
        co_return;
    }
    DiarizationService &diarizer = guard->diarizer();
    const QList<std::optional<QList<float>>> embeddings = co_await diarizer.extractEmbeddings(track, ranges);
    if (!guard)
        co_return;

    // The store may have changed while the embeddings were computed: the lines are read again.
    const QHash<QUuid, Utterance> current = StoreLookups::utterancesByID(found, context);
    QList<Speaker> speakers;
    QSet<QUuid> seenSpeakers;
    // What a failed save puts back: this operation's changes only.
    QList<std::pair<Utterance, std::optional<QByteArray>>> oldEmbeddings;
    for (qsizetype i = 0; i < found.size(); ++i) {
        const auto stillThere = current.constFind(found[i]);
        if (stillThere == current.cend())
            continue;
        Utterance line = *stillThere;
        if (i < embeddings.size() && embeddings[i] && !embeddings[i]->isEmpty()) {
            oldEmbeddings.append({line, line.embedding()});
            line.setEmbedding(VoiceEmbedding::data(*embeddings[i]));
        }
        if (const std::optional<Speaker> speaker = line.speaker()) {
            if (!seenSpeakers.contains(speaker->id())) {
                seenSpeakers.insert(speaker->id());
                speakers.append(*speaker);
            }
        }
    }
    QList<std::pair<std::optional<QByteArray>, std::optional<QByteArray>>> oldPrints;
    for (Speaker &speaker : speakers) {
        oldPrints.append({speaker.voiceprintBlob(), speaker.voiceEmbedding()});
        SpeakerStore::learnMeetingPrint(speaker, meetingID, context, true, refreshMinSeconds);
    }
    try {
        context.save();
    } catch (const std::exception &error) {
        for (auto &[line, embedding] : oldEmbeddings)
            line.setEmbedding(embedding);
        for (qsizetype i = 0; i < speakers.size(); ++i) {
            speakers[i].setVoiceprintBlob(oldPrints[i].first);
            speakers[i].setVoiceEmbedding(oldPrints[i].second);
        }
        Log::write(u"Sayloom", QString(u"❌ сохранение не удалось (новые голосовые отпечатки реплик): "_s
                                           + QString::fromUtf8(error.what())));
        StoreHealth::shared().recordSaveFailure(error, u"новые голосовые отпечатки реплик"_s);
    }
    unmark(*guard, ids);
}

} // namespace

void LineEmbeddings::recompute(AppState &state, const QList<QUuid> &lineIDs, const Meeting &meeting)
{
    if (lineIDs.isEmpty())
        return;
    const std::optional<QString> track = MeetingTrackFiles::trackURL(meeting, MeetingTrackFiles::systemFileName);
    if (!track)
        return;
    QSet<QUuid> marked = state.recomputingUtteranceIDs();
    for (const QUuid &id : lineIDs)
        marked.insert(id);
    state.setRecomputingUtteranceIDs(marked);
    recomputeOnTrack(QPointer<AppState>(&state), lineIDs, meeting.id(), *track);
}

QCoro::Task<std::optional<LineEmbeddings::VoiceChangeSplit>>
LineEmbeddings::proposeVoiceChangeSplit(AppState &state, QString text, QList<VoiceChangePoint::Block> blocks,
                                        Meeting meeting, double start, double end)
{
    if (end - start < VoiceChangePoint::minLineSeconds || blocks.size() < 2)
        co_return std::nullopt;
    const std::optional<QString> track = MeetingTrackFiles::trackURL(meeting, MeetingTrackFiles::systemFileName);
    if (!track)
        co_return std::nullopt;
    const QList<VoiceChangePoint::TimeRange> layout = VoiceChangePoint::windowLayout(start, end);
    if (layout.size() < VoiceChangePoint::minWindows)
        co_return std::nullopt;
    QPointer<AppState> guard(&state);
    DiarizationService &diarizer = state.diarizer();
    const QString file = *track;
    const QList<std::pair<double, double>> ranges = layout;
    const QList<std::optional<QList<float>>> embeddings = co_await diarizer.extractEmbeddings(file, ranges);
    if (!guard)
        co_return std::nullopt;
    QList<VoiceChangePoint::Window> windows;
    for (qsizetype i = 0; i < layout.size(); ++i)
        windows.append({layout[i].first, layout[i].second,
                        i < embeddings.size() && embeddings[i] ? *embeddings[i] : QList<float>()});
    const std::optional<VoiceChangePoint::Scan> scan =
        VoiceChangePoint::scan(windows, VoiceChangePoint::centroids(blocks), proposalMinSideSeconds);
    if (!scan)
        co_return std::nullopt;
    const std::optional<VoiceChangePoint::Proposal> proposal =
        VoiceChangePoint::proposal(*scan, VoiceChangePoint::minJump, VoiceChangePoint::margin);
    if (!proposal)
        co_return std::nullopt;
    const std::optional<VoiceChangePoint::TextCut> cut = VoiceChangePoint::splitText(text, start, end, proposal->time);
    if (!cut)
        co_return std::nullopt;
    co_return VoiceChangeSplit{int(UtteranceSplit::words(cut->head).size()), *proposal};
}

} // namespace sayloom
