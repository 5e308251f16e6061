#pragma once

#include "diarization/DiarizedSpan.h"
#include "diarization/HybridRelabelPolicy.h"

namespace sayloom::HybridRelabel {

struct Result {
    QList<DiarizedSpan> spans;
    int moved = 0;
    double movedSeconds = 0;
    bool operator==(const Result &) const = default;
};

// Moves a span of the online diarizer to another of its speakers only when the Nemotron speaker
// that covers most of it is mostly heard under that speaker and the span's voice is clearly
// closer to that speaker than to the rest of its own. Pure; never fails.
Result relabel(const QList<DiarizedSpan> &spans, const QList<DiarizedSpan> &nemotron, const Policy &policy = {});

} // namespace sayloom::HybridRelabel
