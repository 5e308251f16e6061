#include "meetingaudio/MeetingMerging.h"

#include "appstate/AppState.h"
#include "appstate/MeetingFileMoves.h"
#include "capture/MeetingTrackFiles.h"
#include "foundation/Actor.h"
#include "foundation/Log.h"
#include "meetingaudio/MeetingAudioConcatenator.h"
#include "meetingaudio/FileOperation.h"
#include "meetingaudio/MeetingDeletion.h"
#include "records/MeetingMerge.h"
#include "records/Records.h"
#include "settings/AppSettings.h"
#include "storage/StoreHealth.h"
#include "store/ModelContext.h"

#include <QDir>
#include <QPointer>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace sayloom {

namespace {

Actor &mergeWorker()
{
    static Actor worker(u"meeting-merge"_s);
    return worker;
}

const QString failureTitle = u"Не удалось объединить встречи"_s;

} // namespace

bool MeetingMerging::isFreeForMerge(const AppState &state, const Meeting &meeting)
{
    const QUuid id = meeting.id();
    const MeetingPipeline::State &pipeline = state.meetingPipeline().state();
    for (const QUuid &busy : pipeline.transcribing)
        if (busy == id)
            return false;
    for (const auto &entry : pipeline.queue)
        if (entry.id == id)
            return false;
    return !state.improveClaim().ids.contains(id) && state.recordingMeetingID() != id;
}

QCoro::Task<> MeetingMerging::mergeMeetings(AppState &state, QList<Meeting> meetings,
                                            RecordingImport::Interaction interaction)
{
    if (state.operations().isBusy(OperationChannel::merge))
        co_return;
    QList<Meeting> ordered;
    QSet<QUuid> ids;
    for (const Meeting &meeting : meetings) {
        if (!ids.contains(meeting.id())) {
            ids.insert(meeting.id());
            ordered.append(meeting);
        }
    }
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const Meeting &a, const Meeting &b) { return a.startedAt() < b.startedAt(); });
    if (ordered.size() < 2)
        co_return;
    for (const Meeting &meeting : ordered) {
        if (meeting.phase() != MeetingPhase::done) {
            RecordingImport::inform(interaction, u"Объединить можно только готовые встречи"_s, u"Дождитесь окончания записи и расшифровки выбранных встреч."_s);
            co_return;
        }
    }
    for (const Meeting &meeting : ordered) {
        if (!isFreeForMerge(state, meeting)) {
            RecordingImport::inform(interaction, u"Встреча занята"_s, u"Одна из выбранных встреч сейчас обрабатывается. Повторите после завершения."_s);
            co_return;
        }
    }
    const Meeting kept = ordered.first();
    if (!kept.audioFolder()) {
        state.presentError(u"У первой встречи нет папки с аудио — объединение невозможно."_s, failureTitle);
        co_return;
    }
    const QString root = AppSettings::StorageLocation::current().recordingsRoot;
    const QString keptFolder = QDir(root).filePath(*kept.audioFolder());
    QList<MeetingAudioConcatenator::Fragment> fragments;
    QList<std::optional<QString>> laterFolders;
    for (const Meeting &meeting : ordered) {
        fragments.append(MeetingAudioConcatenator::Fragment{
            MeetingTrackFiles::micTrackURL(meeting), MeetingTrackFiles::trackURL(meeting, MeetingTrackFiles::systemFileName),
            meeting.duration()});
        if (meeting.id() != kept.id())
            laterFolders.append(meeting.audioFolder() ? std::optional(QDir(root).filePath(*meeting.audioFolder()))
                                                      : std::nullopt);
    }

    const CancellationToken token = state.registerOperation(OperationChannel::merge, OperationScope::meetings(ids));
    state.publishProgress(ProgressChannel::merge, u"Подготовка…"_s);
    const QString workFolder =
        QDir(root).filePath(u".merge-tmp-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    QPointer<AppState> guard(&state);
    const std::function<void(double)> progress =
        FileOperation::progressRelay(state, OperationChannel::merge, ProgressChannel::merge, u"Склейка аудио…"_s);

    std::exception_ptr failure;
    try {
        // Only named values go into an awaited call (g++ 12 destroys a temporary argument twice).
        auto job = [fragments, workFolder, progress](const CancellationToken &jobToken) {
            return MeetingAudioConcatenator::concatenate(fragments, workFolder, progress, jobToken);
        };
        const MeetingAudioConcatenator::Output output = co_await mergeWorker().run(token, job);
        if (!guard)
            co_return;
        state.publishProgress(ProgressChannel::merge, u"Перенос данных…"_s);

        // The joined tracks and the records' merge stand or fall together.
        QStringList dropOnCommit;
        if (output.micURL)
            dropOnCommit.append(MeetingTrackFiles::micFallbackFileName);
        MeetingFileMoves::TrackReplacement replacement = MeetingFileMoves::TrackReplacement::begin(
            {{output.micURL, MeetingTrackFiles::micFileName}, {output.systemURL, MeetingTrackFiles::systemFileName}},
            keptFolder, dropOnCommit);
        ModelContext &context = state.mainContext();
        double gapSum = 0;
        for (const Meeting &meeting : ordered)
            gapSum += meeting.systemTrackGapSeconds();
        std::optional<Meeting> merged;
        try {
            merged = MeetingMerge::merge(ordered, output.segmentLengths, context);
        } catch (...) {
            replacement.rollback();
            throw;
        }
        if (!merged) {
            replacement.rollback();
            throw SimpleError(u"Не удалось объединить данные встреч."_s);
        }
        replacement.commit();

        if (merged->importedMixedTrack()) {
            merged->setMicTrackTruncated(false);
            merged->setSystemTrackTruncated(false);
            merged->setSystemTrackGapSeconds(0);
        } else {
            const double micTotal = FileOperation::lengthOrNegative(output.micRealTotal);
            const double systemTotal = FileOperation::lengthOrNegative(output.systemRealTotal);
            merged->setSystemTrackGapSeconds(gapSum);
            merged->setMicTrackTruncated(systemTotal >= 30
                                         && (!output.micURL || micTotal < 0 || micTotal < 0.1 * systemTotal));
            merged->setSystemTrackTruncated(
                (output.timelineTotal >= 30
                 && (!output.systemURL || systemTotal < 0 || systemTotal < 0.5 * output.timelineTotal))
                || gapSum >= 10);
        }
        try {
            context.save();
        } catch (const std::exception &error) {
            Log::write(u"Sayloom", QString(u"объединение: флаги дорожек не сохранились: "_s + QString::fromUtf8(error.what())));
            StoreHealth::shared().recordSaveFailure(error, u"объединение встреч: флаги дорожек"_s);
        }

        // A later folder keeps its files when one of its screenshots could not be moved over.
        QSet<QString> keepFolders;
        for (const Screenshot &screenshot : merged->screenshots()) {
            if (MeetingFileMoves::relocateScreenshotFile(screenshot, keptFolder, laterFolders))
                continue;
            for (const std::optional<QString> &folder : laterFolders)
                if (folder && QFileInfo::exists(QDir(*folder).filePath(screenshot.fileName())))
                    keepFolders.insert(*folder);
        }
        QSet<QUuid> laterIDs;
        QList<Meeting> later;
        for (const Meeting &meeting : ordered) {
            if (meeting.id() == kept.id())
                continue;
            laterIDs.insert(meeting.id());
            later.append(meeting);
        }
        MeetingDeletion::cancelWork(state, laterIDs);
        for (Meeting &meeting : later) {
            if (meeting.audioFolder() && keepFolders.contains(QDir(root).filePath(*meeting.audioFolder())))
                meeting.setAudioFolder(std::nullopt);
            state.deleteMeetings({meeting}, context, false);
        }
    } catch (const CancellationError &) {
        if (!token.isCancelled())
            failure = std::current_exception();
    } catch (const std::exception &) {
        failure = std::current_exception();
    }
    if (!guard) {
        QDir(workFolder).removeRecursively();
        co_return;
    }
    FileOperation::finish(state, OperationChannel::merge, ProgressChannel::merge, workFolder, failure, failureTitle);
}

} // namespace sayloom
