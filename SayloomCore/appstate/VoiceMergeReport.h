#pragma once

#include "recognition/SpeakerClustering.h"

#include <QString>

namespace sayloom {

// The text with which the pipeline documents how the diarized voices of a meeting were grouped
// into speakers, for the speaker-match log. `threshold` is the distance the clustering used.
QString voiceMergeReport(const SpeakerClustering::Result &result, float threshold);

} // namespace sayloom
