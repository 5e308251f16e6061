#include "diarization/OverlapDeduplication.h"

#include <QMutex>
#include <QMutexLocker>

namespace sayloom::OverlapDeduplication {

namespace {

QMutex installedLock;

Function &installed()
{
    static Function function;
    return function;
}

} // namespace

void install(Function function)
{
    QMutexLocker locker(&installedLock);
    installed() = std::move(function);
}

QList<QList<TranscriptSegment>> removeOverlapDuplicates(const QList<SpeakerTurns::Turn> &turns,
                                                        const QList<QList<TranscriptSegment>> &segments,
                                                        const QList<DiarizedSpan> &spans, QStringList &diagnostics)
{
    Function function;
    {
        QMutexLocker locker(&installedLock);
        function = installed();
    }
    if (!function)
        return segments;
    return function(turns, segments, spans, diagnostics);
}

} // namespace sayloom::OverlapDeduplication
