#include "meetingaudio/MeetingSplitting.h"

#include "appstate/AppState.h"
#include "appstate/MeetingFileMoves.h"
#include "capture/MeetingTrackFiles.h"
#include "foundation/Actor.h"
#include "foundation/Log.h"
#include "meetingaudio/FileOperation.h"
#include "meetingaudio/MeetingAudioSplitting.h"
#include "meetingaudio/MeetingMerging.h"
#include "meetingaudio/SummaryRebuild.h"
#include "records/MeetingSplit.h"
#include "records/Records.h"
#include "settings/AppSettings.h"
#include "storage/StoreHealth.h"
#include "store/ModelContext.h"

#include <QDir>
#include <QFile>
#include <QPointer>

#include <cmath>

using namespace Qt::StringLiterals;

namespace sayloom {

namespace {

Actor &splitWorker()
{
    static Actor worker(u"meeting-split"_s);
    return worker;
}

const QString failureTitle = u"Не удалось разделить встречу"_s;

void setHealth(Meeting &meeting, const MeetingAudioSplitting::Piece &half, double gap)
{
    const double mic = FileOperation::lengthOrNegative(half.micReal);
    const double system = FileOperation::lengthOrNegative(half.systemReal);
    const double longer = std::max(mic, system);
    meeting.setMicTrackTruncated(system >= 30 && (!half.half.micURL || mic < 0 || mic < 0.1 * system));
    meeting.setSystemTrackTruncated(gap >= 10 || (longer >= 30 && (!half.half.systemURL || system < 0 || system < 0.5 * longer)));
}

} // namespace

QCoro::Task<> MeetingSplitting::splitMeeting(AppState &state, Meeting meeting, double at,
                                             RecordingImport::Interaction interaction)
{
    if (state.operations().isBusy(OperationChannel::split))
        co_return;
    if (meeting.phase() != MeetingPhase::done) {
        RecordingImport::inform(interaction, u"Разделить можно только готовую встречу"_s,
                                u"Дождитесь окончания записи и расшифровки."_s);
        co_return;
    }
    if (!MeetingMerging::isFreeForMerge(state, meeting)) {
        RecordingImport::inform(interaction, u"Встреча занята"_s,
                                u"Эта встреча сейчас обрабатывается. Повторите после завершения."_s);
        co_return;
    }
    if (!meeting.audioFolder()) {
        state.presentError(u"У встречи нет папки с аудио — разделение невозможно."_s, failureTitle);
        co_return;
    }
    bool before = false;
    bool after = false;
    for (const Utterance &line : meeting.utterances()) {
        before = before || line.start() < at;
        after = after || line.start() >= at;
    }
    if (!(at > 0) || !before || !after) {
        state.presentError(u"В этой точке нельзя разделить встречу."_s, failureTitle);
        co_return;
    }

    const QString root = AppSettings::StorageLocation::current().recordingsRoot;
    const QString sourceFolder = QDir(root).filePath(*meeting.audioFolder());
    const std::optional<QString> mic = MeetingTrackFiles::micTrackURL(meeting);
    const std::optional<QString> system = MeetingTrackFiles::trackURL(meeting, MeetingTrackFiles::systemFileName);
    const QUuid id = meeting.id();
    const bool hadSummary = meeting.summary() && !meeting.summary()->isEmpty();
    std::optional<QUuid> newMeetingID;
    const CancellationToken token = state.registerOperation(OperationChannel::split, OperationScope::meeting(id));
    state.publishProgress(ProgressChannel::split, u"Подготовка…"_s);
    const QString workFolder =
        QDir(root).filePath(u".split-tmp-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    QPointer<AppState> guard(&state);
    const std::function<void(double)> progress =
        FileOperation::progressRelay(state, OperationChannel::split, ProgressChannel::split, u"Разрезаю аудио…"_s);

    std::exception_ptr failure;
    bool headKeptFull = false;
    try {
        // Only named values go into an awaited call (g++ 12 destroys a temporary argument twice).
        auto job = [mic, system, at, workFolder, progress](const CancellationToken &jobToken) {
            return MeetingAudioSplitting::split(mic, system, at, workFolder, progress, jobToken);
        };
        const MeetingAudioSplitting::Output output = co_await splitWorker().run(token, job);
        if (!guard)
            co_return;
        state.publishProgress(ProgressChannel::split, u"Перенос данных…"_s);

        const QString newFolderName = Meeting::newAudioFolderName();
        const QString newFolder = QDir(root).filePath(newFolderName);
        if (!QDir().mkpath(newFolder))
            throw SimpleError(u"Не удалось создать папку "_s + newFolder + u'.');
        std::optional<Meeting> tail;
        try {
            for (const auto &[file, name] : {std::pair{output.tail.half.micURL, MeetingTrackFiles::micFileName},
                                             std::pair{output.tail.half.systemURL, MeetingTrackFiles::systemFileName}}) {
                if (file && !QFile::rename(*file, QDir(newFolder).filePath(name)))
                    throw SimpleError(u"Не удалось перенести дорожку второй части в "_s + newFolder + u'.');
            }
            const double headLength = std::max(output.head.micReal, output.head.systemReal);
            const double tailLength = std::max(output.tail.micReal, output.tail.systemReal);
            const double gap = meeting.systemTrackGapSeconds();
            tail = MeetingSplit::split(meeting, newFolderName, state.mainContext(), at, headLength, tailLength);
            if (!tail)
                throw SimpleError(u"Не удалось разделить данные встречи."_s);
            newMeetingID = tail->id();
            if (meeting.importedMixedTrack()) {
                for (Meeting *half : {&meeting, &*tail}) {
                    half->setMicTrackTruncated(false);
                    half->setSystemTrackTruncated(false);
                    half->setSystemTrackGapSeconds(0);
                }
            } else {
                tail->setSystemTrackGapSeconds(gap);
                setHealth(meeting, output.head, gap);
                setHealth(*tail, output.tail, gap);
            }
        } catch (...) {
            // The tail's audio has no meeting: its folder goes.
            QDir(newFolder).removeRecursively();
            throw;
        }
        try {
            state.mainContext().save();
        } catch (const std::exception &error) {
            Log::write(u"Sayloom", QString(u"разделение: флаги дорожек не сохранились: "_s + QString::fromUtf8(error.what())));
            StoreHealth::shared().recordSaveFailure(error, u"разделение встречи: флаги дорожек"_s);
        }
        for (const Screenshot &screenshot : tail->screenshots())
            MeetingFileMoves::relocateScreenshotFile(screenshot, newFolder, {sourceFolder});
        MeetingFileMoves::replaceAudioWithHead(output.head.half, sourceFolder);
        // The replacement moves the head files away; one still in the work folder was not installed.
        for (const std::optional<QString> &file : {output.head.half.micURL, output.head.half.systemURL})
            headKeptFull = headKeptFull || (file && QFile::exists(*file));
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
    if (!failure && headKeptFull)
        state.presentError(u"Встреча разделена, но звук первой части заменить не удалось: она хранит полную запись."_s,
                           u"Разделение выполнено не полностью"_s);
    FileOperation::finish(state, OperationChannel::split, ProgressChannel::split, workFolder, failure, failureTitle);
    // The summary described the whole recording: offer to build both halves' summaries again.
    if (!failure && newMeetingID && hadSummary) {
        const std::optional<LLMCorrectionService::Config> config = LLMCorrectionService::Config::fromSettings();
        if (config && config->summarize)
            SummaryRebuild::offerLater(state, {id, *newMeetingID}, interaction);
    }
}

} // namespace sayloom
