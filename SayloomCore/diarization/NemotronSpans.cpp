#include "diarization/NemotronSpans.h"

#include <algorithm>
#include <cmath>

namespace sayloom::NemotronSpans {

std::vector<Segment> segments(const std::vector<float> &probabilities, std::int64_t frameCount, int slotCount,
                              float threshold, float minimumSeconds)
{
    std::vector<Segment> result;
    if (slotCount <= 0 || frameCount <= 0)
        return result;
    // Never read past what was given, whatever the frame count claims.
    frameCount = std::min<std::int64_t>(frameCount, static_cast<std::int64_t>(probabilities.size()) / slotCount);
    for (int slot = 0; slot < slotCount; ++slot) {
        std::int64_t runStart = -1;
        for (std::int64_t frame = 0; frame <= frameCount; ++frame) {
            const bool active = frame < frameCount && probabilities[frame * slotCount + slot] > threshold;
            if (active && runStart < 0)
                runStart = frame;
            if (!active && runStart >= 0) {
                const float length = static_cast<float>(frame - runStart) * frameSeconds;
                if (minimumSeconds <= length) {
                    const float start = static_cast<float>(runStart) * frameSeconds;
                    const float end = static_cast<float>(frame) * frameSeconds;
                    result.push_back({start, end, slot});
                }
                runStart = -1;
            }
        }
    }
    std::stable_sort(result.begin(), result.end(), [](const Segment &a, const Segment &b) {
        return a.start != b.start ? a.start < b.start : a.slot < b.slot;
    });
    return result;
}

SlotSpeech slotSpeech(const std::vector<Segment> &segments)
{
    SlotSpeech speech;
    for (const Segment &segment : segments)
        speech[segment.slot] += segment.end - segment.start;
    return speech;
}

bool isSaturated(const SlotSpeech &speech, int slotCount, double minimumSeconds)
{
    int full = 0;
    for (double seconds : speech)
        full += seconds >= minimumSeconds ? 1 : 0;
    return full >= slotCount;
}

std::vector<Piece> pieces(const std::vector<Segment> &segments)
{
    std::vector<Piece> result;
    for (const Segment &segment : segments) {
        if (!(segment.start < segment.end) || !std::isfinite(segment.start) || !std::isfinite(segment.end))
            continue;
        int window = static_cast<int>(std::trunc(segment.start / windowSeconds));
        double start = segment.start;
        while (start < segment.end) {
            const double boundary = (window + 1) * windowSeconds;
            const double end = std::min(boundary, segment.end);
            if (start < end)
                result.push_back({window, start, end, segment.slot});
            ++window;
            start = boundary;
        }
    }
    return result;
}

std::map<int, std::vector<Piece>> piecesByWindow(const std::vector<Piece> &pieces)
{
    std::map<int, std::vector<Piece>> byWindow;
    for (const Piece &piece : pieces)
        byWindow[piece.window].push_back(piece);
    return byWindow;
}

std::vector<SlotMask> masks(const std::vector<Piece> &windowPieces, int window)
{
    std::vector<int> slots;
    for (const Piece &piece : windowPieces)
        slots.push_back(piece.slot);
    std::sort(slots.begin(), slots.end());
    slots.erase(std::unique(slots.begin(), slots.end()), slots.end());

    std::vector<SlotMask> result;
    const double windowStart = windowSeconds * window;
    for (int slot : slots) {
        SlotMask mask{slot, 0, std::vector<float>(maskFrames, 0.0f)};
        for (const Piece &piece : windowPieces) {
            if (piece.slot != slot)
                continue;
            const double first = std::max(0.0, std::floor((piece.start - windowStart) / maskFrameSeconds));
            const double last = std::min<double>(maskFrames, std::ceil((piece.end - windowStart) / maskFrameSeconds));
            for (int frame = static_cast<int>(first); frame < static_cast<int>(last); ++frame)
                mask.mask[frame] = 1.0f;
        }
        result.push_back(std::move(mask));
    }
    for (int frame = 0; frame < maskFrames; ++frame) {
        int speaking = 0;
        for (const SlotMask &mask : result)
            speaking += mask.mask[frame] > 0 ? 1 : 0;
        if (speaking >= 2)
            for (SlotMask &mask : result)
                mask.mask[frame] = 0.0f;
    }
    for (SlotMask &mask : result)
        mask.activeFrames = static_cast<int>(std::count(mask.mask.begin(), mask.mask.end(), 1.0f));
    return result;
}

std::vector<float> windowAudio(const std::vector<float> &samples, std::int64_t offset, int window)
{
    std::vector<float> audio(windowSamples, 0.0f);
    const std::int64_t count = static_cast<std::int64_t>(samples.size());
    const std::int64_t start = static_cast<std::int64_t>(window) * windowSamples - offset;
    if (start >= count || start + windowSamples <= 0)
        return audio;
    const std::int64_t from = std::max<std::int64_t>(start, 0);
    const std::int64_t to = std::min<std::int64_t>(start + windowSamples, count);
    std::copy(samples.begin() + from, samples.begin() + to, audio.begin() + (from - start));
    return audio;
}

bool isUsableEmbedding(const std::vector<float> &vector)
{
    if (vector.empty())
        return false;
    bool anyNonZero = false;
    for (float value : vector) {
        if (!std::isfinite(value))
            return false;
        anyNonZero = anyNonZero || value != 0.0f;
    }
    return anyNonZero;
}

} // namespace sayloom::NemotronSpans
