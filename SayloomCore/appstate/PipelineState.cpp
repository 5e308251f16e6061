#include "PipelineState.h"

using namespace Qt::StringLiterals;

namespace sayloom {

QStringList pipelineBusyDescriptions(qsizetype queuedCount, const QMap<PipelineLane, QUuid> &transcribing)
{
    QStringList descriptions;
    const qsizetype count = queuedCount + (transcribing.contains(PipelineLane::postCall) ? 1 : 0);
    if (count == 1)
        descriptions.append(u"расшифровка встречи"_s);
    else if (count >= 2)
        descriptions.append(u"расшифровка встреч ("_s + QString::number(count) + u")"_s);
    if (transcribing.contains(PipelineLane::reprocess))
        descriptions.append(u"повторное распознавание речи"_s);
    return descriptions;
}

} // namespace sayloom
