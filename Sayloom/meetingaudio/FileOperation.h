#pragma once

#include "appstate/OperationRegistry.h"
#include "appstate/ProcessingProgress.h"

#include <QString>

#include <cmath>
#include <exception>
#include <functional>

namespace sayloom {

class AppState;

// What the long file operations on meetings (merge, split, export) share with the state.
namespace FileOperation {

// A progress callback for a worker: each report goes to the main thread and shows `message` with
// the fraction on the line, while the operation's channel is still registered.
std::function<void(double)> progressRelay(AppState &state, OperationChannel channel, ProgressChannel line,
                                          const QString &message);

// The end of an operation: the work folder removed (when given), a failure shown under
// `failureTitle`, the progress line cleared and the channel released.
void finish(AppState &state, OperationChannel channel, ProgressChannel line, const QString &workFolder,
            const std::exception_ptr &failure, const QString &failureTitle);

// A track length as the health flags read it: not a number counts as negative.
inline double lengthOrNegative(double seconds)
{
    return std::isfinite(seconds) ? seconds : -1;
}

} // namespace FileOperation

} // namespace sayloom
