#include "diarization/DiarizationRouterLog.h"

namespace sayloom {

std::optional<DiarizerEngine> DiarizationRouterLog::loggedEngine(const std::optional<QString> &log)
{
    if (!log)
        return std::nullopt;
    const qsizetype at = log->lastIndexOf(logPrefix);
    if (at < 0)
        return std::nullopt;
    const qsizetype from = at + logPrefix.size();
    qsizetype to = from;
    while (to < log->size() && !log->at(to).isSpace())
        ++to;
    return fromRawValue<DiarizerEngine>(QStringView(*log).mid(from, to - from));
}

} // namespace sayloom
