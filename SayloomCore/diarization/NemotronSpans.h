#pragma once

#include <QMap>

#include <array>
#include <cstdint>
#include <map>
#include <vector>

namespace sayloom {

// Turns the per-frame slot probabilities of the Nemotron diarizer into segments per slot, measures
// the speech each slot holds, and cuts the segments into pieces on a 10-second grid with the
// per-slot masks and the audio on which the online service embeds each window. Pure functions.
namespace NemotronSpans {

inline constexpr double windowSeconds = 10.0;
inline constexpr int windowSamples = 160000;
inline constexpr int maskFrames = 589;
inline constexpr double maskFrameSeconds = 0.016875;
inline constexpr int minMaskFrames = 10;
inline constexpr float frameSeconds = 0.01f;

struct Segment {
    double start = 0;
    double end = 0;
    int slot = 0;
    bool operator==(const Segment &) const = default;
};

struct Piece {
    int window = 0;
    double start = 0;
    double end = 0;
    int slot = 0;
    bool operator==(const Piece &) const = default;
};

struct SlotMask {
    int slot = 0;
    int activeFrames = 0;
    std::vector<float> mask;  // maskFrames values: 1 where the slot speaks alone
    bool operator==(const SlotMask &) const = default;
};

using SlotSpeech = QMap<int, double>;

// `probabilities` is frame-major (slot s of frame f at f * slotCount + s). A frame is active when
// its probability is above `threshold`; runs shorter than `minimumSeconds` are dropped. The times
// and the length comparison are computed in single precision. Sorted by start, then slot.
std::vector<Segment> segments(const std::vector<float> &probabilities, std::int64_t frameCount, int slotCount,
                              float threshold, float minimumSeconds);
SlotSpeech slotSpeech(const std::vector<Segment> &segments);
// At least `slotCount` slots hold `minimumSeconds` of speech or more.
bool isSaturated(const SlotSpeech &speech, int slotCount, double minimumSeconds);
std::vector<Piece> pieces(const std::vector<Segment> &segments);
std::map<int, std::vector<Piece>> piecesByWindow(const std::vector<Piece> &pieces);
// One mask per slot of the window's pieces, ascending slots; frames where two slots speak are
// cleared in every mask.
std::vector<SlotMask> masks(const std::vector<Piece> &windowPieces, int window);
// The window's 160,000 samples out of a stretch whose first sample is sample `offset` of the
// recording; what the stretch does not hold stays zero.
std::vector<float> windowAudio(const std::vector<float> &samples, std::int64_t offset, int window);
// Not empty, every value finite, at least one not zero.
bool isUsableEmbedding(const std::vector<float> &vector);

} // namespace NemotronSpans

} // namespace sayloom
