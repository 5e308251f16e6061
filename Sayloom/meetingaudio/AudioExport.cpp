#include "meetingaudio/AudioExport.h"

#include "appstate/AppState.h"
#include "foundation/Actor.h"
#include "meetingaudio/ExportRequest.h"
#include "meetingaudio/FileOperation.h"
#include "records/Records.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace sayloom {

namespace {

Actor &exportWorker()
{
    static Actor worker(u"meeting-audio-export"_s);
    return worker;
}

} // namespace

QCoro::Task<> AudioExport::exportAudio(AppState &state, Meeting meeting, QString destination,
                                       RecordingImport::Interaction interaction)
{
    const QString failureTitle = u"Не удалось выгрузить аудио"_s;
    if (state.exportingAudioMeetingID()) {
        RecordingImport::inform(interaction, u"Идёт выгрузка аудио"_s, u"Дождитесь окончания текущей выгрузки, затем повторите."_s);
        co_return;
    }
    const QUuid id = meeting.id();
    if (state.recordingMeetingID() == id) {
        RecordingImport::inform(interaction, u"Идёт запись"_s, u"Эта встреча сейчас записывается. Выгрузить аудио можно после окончания записи."_s);
        co_return;
    }
    const MeetingAudioExportRequest request = exportRequestFor(meeting);
    if (!request.mic && !request.system) {
        state.presentError(MixError::noAudio(), failureTitle);
        co_return;
    }
    const CancellationToken token = state.registerOperation(OperationChannel::audioExport, OperationScope::meeting(id));
    state.publishProgress(ProgressChannel::audioExport, u"Подготовка…"_s);
    QPointer<AppState> guard(&state);
    const MeetingAudioMixdown::Progress progress =
        FileOperation::progressRelay(state, OperationChannel::audioExport, ProgressChannel::audioExport, u"Сведение аудио…"_s);
    std::exception_ptr failure;
    try {
        // Only named values go into an awaited call (g++ 12 destroys a temporary argument twice).
        auto job = [request, destination, progress](const CancellationToken &jobToken) {
            MeetingAudioExport::exportToFile(request, destination, progress, jobToken);
        };
        co_await exportWorker().run(token, job);
    } catch (const CancellationError &) {
    } catch (const std::exception &) {
        failure = std::current_exception();
    }
    if (!guard)
        co_return;
    FileOperation::finish(state, OperationChannel::audioExport, ProgressChannel::audioExport, QString(), failure,
                          failureTitle);
}

} // namespace sayloom
