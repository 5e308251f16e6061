#include "live/LiveLine.h"

namespace sayloom {

void LiveTranscriptLines::apply(const LiveUpdate &update)
{
    for (const int64_t id : update.removed)
        m_finals.removeIf([id](const LiveLine &line) { return line.id == id; });
    m_finals.append(update.added);
    for (const LiveLine &line : update.interim) {
        m_interims.removeIf([&line](const LiveLine &held) { return held.track == line.track; });
        m_interims.append(line);
    }
    for (const LiveAudioIntake::Track track : update.interimCleared)
        m_interims.removeIf([track](const LiveLine &held) { return held.track == track; });
}

} // namespace sayloom
