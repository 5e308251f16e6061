#pragma once

#include "speech/TokenSegmenter.h"
#include "speech/TranscriptSegment.h"

#include <QCoroTask>
#include <QList>

#include <optional>
#include <vector>

namespace sayloom {

// What the recogniser made of one phrase: its segments on the track's time axis and the timed
// tokens (seconds from the phrase's first sample), when the recogniser gave them.
struct LiveDecodeResult {
    QList<TranscriptSegment> segments;
    std::optional<QList<TokenSegmenter::Token>> tokens;
};

// How the live pipeline has its phrases decoded: 16 kHz mono samples starting `start` seconds
// into the track. Throws on a recogniser failure and `CancellationError` when the decode was
// cancelled.
class LivePhraseDecoder {
public:
    virtual ~LivePhraseDecoder() = default;
    virtual QCoro::Task<LiveDecodeResult> decode(std::vector<float> samples, double start) = 0;
};

} // namespace sayloom
