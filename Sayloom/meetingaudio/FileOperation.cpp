#include "meetingaudio/FileOperation.h"

#include "appstate/AppState.h"

#include <QDir>
#include <QPointer>

namespace sayloom {

std::function<void(double)> FileOperation::progressRelay(AppState &state, OperationChannel channel,
                                                         ProgressChannel line, const QString &message)
{
    QPointer<AppState> guard(&state);
    return [guard, channel, line, message](double fraction) {
        QMetaObject::invokeMethod(
            guard.data(),
            [guard, channel, line, message, fraction] {
                if (guard && guard->operations().isBusy(channel))
                    guard->publishProgress(line, message, fraction);
            },
            Qt::QueuedConnection);
    };
}

void FileOperation::finish(AppState &state, OperationChannel channel, ProgressChannel line, const QString &workFolder,
                           const std::exception_ptr &failure, const QString &failureTitle)
{
    if (!workFolder.isEmpty())
        QDir(workFolder).removeRecursively();
    if (failure)
        state.presentError(describeException(failure), failureTitle);
    state.publishProgress(line, std::nullopt);
    state.releaseOperation(channel);
}

} // namespace sayloom
