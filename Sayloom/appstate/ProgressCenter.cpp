#include "ProgressCenter.h"

namespace sayloom {

std::optional<ProcessingProgress> ProgressCenter::line(ProgressChannel channel) const
{
    const auto found = m_lines.constFind(channel);
    return found == m_lines.cend() ? std::nullopt : std::optional(*found);
}

void ProgressCenter::setLine(ProgressChannel channel, const std::optional<ProcessingProgress> &line)
{
    if (this->line(channel) == line)
        return;
    if (line)
        m_lines.insert(channel, *line);
    else
        m_lines.remove(channel);
    Q_EMIT lineChanged(channel);
}

} // namespace sayloom
