// The application state's side of the meeting pipeline: the host calls, the entry points that
// feed and control the pipeline with the guards that refuse a busy meeting, the status snapshot
// and the closing of a recording when the application quits.

#include "AppState.h"

#include "appstate/LifecycleText.h"
#include "capture/MeetingTrackFiles.h"
#include "capture/RecordingLifecycleLog.h"
#include "foundation/Log.h"
#include "foundation/UuidText.h"
#include "store/ModelContext.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QMimeDatabase>
#include <QPointer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace sayloom {

namespace {

const QString preparingMessage = u"Подготовка…"_s;
const QString stoppingMessage = u"Останавливаю…"_s;

QString statusName(RecordingStatus status)
{
    switch (status) {
    case RecordingStatus::idle: return u"idle"_s;
    case RecordingStatus::recording: return u"recording"_s;
    case RecordingStatus::stopping: return u"stopping"_s;
    }
    return {};
}

ProgressChannel progressChannel(PipelineLane lane)
{
    return lane == PipelineLane::reprocess ? ProgressChannel::reprocess : ProgressChannel::recording;
}

// Every file name pattern of the audio and video types the system knows, as one dialog filter.
QString audioAndVideoFilter()
{
    QStringList patterns;
    for (const QMimeType &type : QMimeDatabase().allMimeTypes()) {
        const QString name = type.name();
        if (name.startsWith(u"audio/"_s) || name.startsWith(u"video/"_s))
            patterns += type.globPatterns();
    }
    std::sort(patterns.begin(), patterns.end());
    patterns.erase(std::unique(patterns.begin(), patterns.end()), patterns.end());
    return u"Аудио и видео ("_s + patterns.join(u' ') + u')';
}

} // namespace

// ---- The host of the pipeline -------------------------------------------------------------------

QCoro::Task<> AppState::runJobTask(MeetingPipelineJob job, PipelineLane lane, CancellationToken cancellation)
{
    const bool isReprocess = lane == PipelineLane::reprocess;
    TranscriptionRunInput input{job.micURL, job.systemURL, job.meeting, &mainContext(), progressChannel(lane), isReprocess,
                                std::move(cancellation)};
    co_await transcribe(std::move(input));
}

QCoro::Task<> AppState::transcribe(TranscriptionRunInput input)
{
    if (m_options.runTranscription) {
        // A copy: the run may outlive this state.
        const auto run = m_options.runTranscription;
        co_await run(std::move(input));
    } else {
        co_await runTranscription(*this, std::move(input));
    }
}

void AppState::clearPipelineProgress(PipelineLane lane)
{
    publishProgress(progressChannel(lane), std::nullopt);
}

// ---- Entry points -------------------------------------------------------------------------------

void AppState::setProcessingState(MeetingPhase phase, Meeting meeting, const QString &reason)
{
    const QString previous = meeting.processingState();
    const QString next = MeetingPhases::rawValue(phase);
    meeting.setProcessingState(next);
    if (previous != next)
        RecordingLifecycleLog::log(u"ФАЗА "_s + uuidText(meeting.id()) + u' ' + previous + u" → "_s + next + u" ("_s + reason + u')');
}

void AppState::queueImportedMeeting(const MeetingImporter::Imported &imported)
{
    const Meeting &meeting = imported.meeting;
    const QUuid id = meeting.id();
    setProcessingState(MeetingPhase::processing, meeting, u"импорт в очередь"_s);
    // A failed save goes to the store-health alert; the job is queued all the same.
    saveOnRecordingRoad(u"импорт в очередь расшифровки встречи "_s + uuidText(id));
    m_meetingPipeline->enqueue(MeetingPipelineJob{meeting, std::nullopt, imported.trackURL});
    const bool recording = m_status != RecordingStatus::idle;
    RecordingLifecycleLog::log(u"ИМПОРТ → в очередь расшифровки встреча="_s + uuidText(id) + u" (запись идёт: "_s
                               + LifecycleText::flag(recording) + u')');
    // While a recording runs or stops, the job waits for a running loop or the kick after the stop.
    if (!recording)
        kickPipeline();
}

QFileDialog *AppState::showImportPanel()
{
    if (!m_recordingImporter)
        return nullptr;
    auto *panel = new QFileDialog(nullptr, u"Импорт записи"_s);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    // Qt's own dialog, so that the panel can carry its explanation.
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setWindowModality(Qt::ApplicationModal);
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    panel->setFileMode(QFileDialog::ExistingFile);
    panel->setNameFilter(audioAndVideoFilter());
    panel->setLabelText(QFileDialog::Accept, u"Импортировать"_s);
    if (auto *grid = qobject_cast<QGridLayout *>(panel->layout())) {
        auto *message = new QLabel(u"Выберите аудио- или видеофайл со встречей. Из видео возьмётся только звук."_s, panel);
        message->setObjectName(u"importMessage"_s);
        message->setWordWrap(true);
        grid->addWidget(message, grid->rowCount(), 0, 1, grid->columnCount());
    }
    QPointer<AppState> self(this);
    connect(panel, &QFileDialog::fileSelected, this, [self](const QString &file) {
        if (!self || file.isEmpty())
            return;
        const MeetingImporter::Options options;
        self->importRecording(file, options);
    });
    panel->show();
    panel->raise();
    panel->activateWindow();
    return panel;
}

QCoro::Task<> AppState::importRecording(QString fileURL, MeetingImporter::Options options)
{
    if (!m_recordingImporter)
        co_return;
    const RecordingImporter importer = m_recordingImporter;
    try {
        co_await importer(std::move(fileURL), std::move(options));
    } catch (const std::exception &error) {
        Log::write(u"AppState", QString(u"импорт записи не удался: "_s + QString::fromUtf8(error.what())));
    }
}

void AppState::reprocessMeeting(const Meeting &meeting)
{
    const QUuid id = meeting.id();
    const MeetingPipeline::State &pipeline = m_meetingPipeline->state();
    if (pipeline.transcribing.contains(PipelineLane::reprocess))
        return;
    if (m_recordingMeetingID == id) {
        presentInformation(u"Идёт запись"_s,
                           u"Эта встреча сейчас записывается. Дождитесь окончания записи — распознавание запустится автоматически."_s);
        return;
    }
    // One run per meeting: a meeting the post-call lane still holds is not recognised beside it.
    const auto postCall = pipeline.transcribing.constFind(PipelineLane::postCall);
    if ((postCall != pipeline.transcribing.cend() && *postCall == id) || queuedJobsContain(id, pipeline.queue)) {
        presentInformation(u"Идёт расшифровка"_s,
                           u"Эта встреча ещё ждёт расшифровки. Дождитесь окончания, затем запустите повторное распознавание."_s);
        return;
    }
    if (m_improveClaim.ids.contains(id)) {
        presentInformation(u"Идёт обработка через LLM"_s,
                           m_improvingMeetingID == id
                               ? u"Дождитесь её окончания, затем запустите повторное распознавание."_s
                               : u"Эта встреча стоит в очереди пакетной обработки. Дождитесь окончания — или остановите обработку: "
                                 "«Остановить пакетную обработку» в меню ✨ этой карточки, «Остановить обработку через LLM» в "
                                 "контекстном меню списка."_s);
        return;
    }
    if (m_summarizingMeetingID == id) {
        presentInformation(u"Собирается саммари"_s, u"Дождитесь окончания, затем запустите повторное распознавание."_s);
        return;
    }
    const std::optional<QString> micURL = MeetingTrackFiles::micTrackURL(meeting);
    const std::optional<QString> systemURL = MeetingTrackFiles::trackURL(meeting, MeetingTrackFiles::systemFileName);
    if (!micURL && !systemURL) {
        presentError(u"Аудиофайлы этой встречи не найдены."_s, u"Не удалось запустить распознавание"_s);
        return;
    }
    if (m_meetingPipeline->reprocess(MeetingPipelineJob{meeting, micURL, systemURL}))
        publishProgress(ProgressChannel::reprocess, preparingMessage);
}

void AppState::stopReprocessing()
{
    if (!m_reprocessingMeetingID)
        return;
    publishProgress(ProgressChannel::reprocess, stoppingMessage);
    m_meetingPipeline->cancelReprocess();
}

QCoro::Task<> AppState::retranscribeFromFiles(Meeting meeting)
{
    const std::optional<QString> micURL = MeetingTrackFiles::micTrackURL(meeting);
    const std::optional<QString> systemURL = MeetingTrackFiles::trackURL(meeting, MeetingTrackFiles::systemFileName);
    const CancellationToken never;
    TranscriptionRunInput input{micURL, systemURL, meeting, &mainContext(), ProgressChannel::reprocess, true, never};
    co_await transcribe(std::move(input));
}

// ---- Status and quitting ------------------------------------------------------------------------

ArchivePipelineStatus::Pipeline AppState::pipelineStatusSnapshot() const
{
    const MeetingPipeline::State &pipeline = m_meetingPipeline->state();
    const auto lineText = [this](bool working, ProgressChannel channel) -> std::optional<QString> {
        const std::optional<ProcessingProgress> line = m_progress.line(channel);
        if (!working || !line)
            return std::nullopt;
        return line->displayText();
    };
    ArchivePipelineStatus::Pipeline snapshot;
    snapshot.recordingMeetingID = m_recordingMeetingID;
    snapshot.recordingStartedAt = m_recordingMeetingID ? m_recordingStartedAt : std::nullopt;
    snapshot.isRecording = m_status != RecordingStatus::idle;
    snapshot.isDrainingQueue = pipeline.isDraining;
    snapshot.transcribingMeetingID = m_processingMeetingID;
    snapshot.transcribingProgress = lineText(m_processingMeetingID.has_value(), ProgressChannel::recording);
    snapshot.queuedMeetingIDs = queuedMeetingIDs(pipeline.queue);
    snapshot.reprocessingMeetingID = m_reprocessingMeetingID;
    snapshot.reprocessingProgress = lineText(m_reprocessingMeetingID.has_value(), ProgressChannel::reprocess);
    snapshot.improvingMeetingID = m_improvingMeetingID;
    snapshot.summarizingMeetingID = m_summarizingMeetingID;
    return snapshot;
}

QCoro::Task<> AppState::finalizeForQuit()
{
    QPointer<AppState> self(this);
    m_isTerminating = true;
    RecordingLifecycleLog::log(u"ВЫХОД во время записи: финализирую дорожки встреча="_s + LifecycleText::idOrDash(m_recordingMeetingID)
                               + u" статус="_s + statusName(m_status));
    if (m_status == RecordingStatus::recording)
        stopRecording();
    if (isCaptureStopRunning())
        co_await waitForCaptureStop();
    if (!self)
        co_return;
    RecordingLifecycleLog::log(u"ВЫХОД: дорожки закрыты, статус="_s + statusName(m_status));
}

// ---- Alerts -------------------------------------------------------------------------------------

void AppState::presentInformation(const QString &title, const QString &text)
{
    if (m_options.presentAlert) {
        m_options.presentAlert(title, text);
        return;
    }
    showAlert(false, title, text);
}

} // namespace sayloom
