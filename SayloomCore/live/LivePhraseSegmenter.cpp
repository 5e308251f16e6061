#include "live/LivePhraseSegmenter.h"

#include <algorithm>
#include <cmath>

namespace sayloom {

int LivePhraseSegmenter::Params::frames(double seconds) const
{
    return static_cast<int>(std::round(seconds / frameDuration()));
}

LivePhraseSegmenter::LivePhraseSegmenter() : m_params(Params()) {}

LivePhraseSegmenter::LivePhraseSegmenter(Params params) : m_params(params) {}

double LivePhraseSegmenter::frameTime(long long frame) const
{
    return m_origin.value_or(0) + m_params.frameDuration() * double(frame);
}

void LivePhraseSegmenter::startStream(double time)
{
    resetStream();
    m_origin = time;
}

void LivePhraseSegmenter::resetStream()
{
    m_origin.reset();
    m_firstFrame = 0;
    m_frames.clear();
    m_voicedFlags.clear();
    m_rms.clear();
    m_partial.clear();
    m_inPhrase = false;
    m_voicedRun = 0;
    m_silenceRun = 0;
}

std::vector<LivePhraseSegmenter::Phrase> LivePhraseSegmenter::push(const std::vector<float> &samples, double time)
{
    std::vector<Phrase> out;
    if (samples.empty())
        return out;
    bool continues = false;
    if (m_origin) {
        const double expected = *m_origin + m_params.frameDuration() * double(m_firstFrame + frameCount())
                                + double(m_partial.size()) / m_params.sampleRate;
        if (std::abs(time - expected) <= m_params.gapTolerance) {
            *m_origin += time - expected;
            continues = true;
        } else {
            out = flush();
        }
    }
    if (!continues)
        startStream(time);

    std::vector<float> pending = std::move(m_partial);
    m_partial.clear();
    pending.insert(pending.end(), samples.begin(), samples.end());
    const auto frameSize = static_cast<size_t>(m_params.frameSamples);
    size_t at = 0;
    while (pending.size() - at >= frameSize) {
        std::vector<float> frame(pending.begin() + static_cast<std::ptrdiff_t>(at),
                                 pending.begin() + static_cast<std::ptrdiff_t>(at + frameSize));
        processFrame(std::move(frame), out);
        at += frameSize;
    }
    m_partial.assign(pending.begin() + static_cast<std::ptrdiff_t>(at), pending.end());
    return out;
}

void LivePhraseSegmenter::processFrame(std::vector<float> frame, std::vector<Phrase> &out)
{
    double sum = 0;
    for (float s : frame)
        sum += double(s) * double(s);
    const auto r = static_cast<float>(std::sqrt(sum / double(frame.size())));

    const auto window = static_cast<size_t>(std::max(1, m_params.frames(m_params.noiseWindow)));
    if (m_recentLevels.size() < window) {
        m_recentLevels.push_back(r);
    } else {
        m_recentLevels[static_cast<size_t>(m_recentIndex)] = r;
        m_recentIndex = (m_recentIndex + 1) % static_cast<long long>(window);
    }
    const float quietest = *std::min_element(m_recentLevels.begin(), m_recentLevels.end());
    const float threshold = std::max(m_params.absoluteFloor, m_params.floorRatio * quietest);
    const bool voiced = r > threshold;

    m_frames.push_back(std::move(frame));
    m_voicedFlags.push_back(voiced);
    m_rms.push_back(r);
    const long long v = m_firstFrame + frameCount();
    const long long preRoll = m_params.frames(m_params.preRoll);

    if (m_inPhrase) {
        m_silenceRun = voiced ? 0 : m_silenceRun + 1;
        if (m_silenceRun < m_params.frames(m_params.endSilence)) {
            if (v - m_phraseStartFrame < m_params.frames(m_params.maxPhrase))
                return;
            const long long from = std::max(m_phraseStartFrame + 1, v - m_params.frames(m_params.cutSearch));
            long long cut = from;
            for (long long k = from; k < v; ++k) {
                if (m_rms[static_cast<size_t>(k - m_firstFrame)] < m_rms[static_cast<size_t>(cut - m_firstFrame)])
                    cut = k;
            }
            emit(m_phraseStartFrame, cut, out);
            m_phraseStartFrame = cut;
            ++m_phraseSerial;
            trimFrames(v - cut);
        } else {
            const long long end = std::min(v - m_silenceRun + m_params.frames(m_params.postRoll), v);
            emit(m_phraseStartFrame, end, out);
            m_inPhrase = false;
            m_voicedRun = 0;
            m_silenceRun = 0;
            trimFrames(preRoll + m_params.startFrames);
        }
        return;
    }

    m_voicedRun = voiced ? m_voicedRun + 1 : 0;
    if (m_voicedRun >= m_params.startFrames) {
        m_inPhrase = true;
        ++m_phraseSerial;
        m_silenceRun = 0;
        m_phraseStartFrame = std::max(m_firstFrame, v - m_params.startFrames - preRoll);
    } else {
        trimFrames(preRoll + m_params.startFrames);
    }
}

void LivePhraseSegmenter::trimFrames(long long keep)
{
    long long drop = std::max(0LL, frameCount() - keep);
    if (m_inPhrase)
        drop = std::min(drop, m_phraseStartFrame - m_firstFrame);
    if (drop <= 0)
        return;
    m_frames.erase(m_frames.begin(), m_frames.begin() + static_cast<std::ptrdiff_t>(drop));
    m_voicedFlags.erase(m_voicedFlags.begin(), m_voicedFlags.begin() + static_cast<std::ptrdiff_t>(drop));
    m_rms.erase(m_rms.begin(), m_rms.begin() + static_cast<std::ptrdiff_t>(drop));
    m_firstFrame += drop;
}

std::optional<LivePhraseSegmenter::Phrase> LivePhraseSegmenter::makePhrase(long long from, long long to) const
{
    from = std::max(from, m_firstFrame);
    to = std::min(to, m_firstFrame + frameCount());
    if (!m_origin || from >= to)
        return std::nullopt;
    long long voicedFrames = 0;
    for (long long k = from; k < to; ++k)
        voicedFrames += m_voicedFlags[static_cast<size_t>(k - m_firstFrame)] ? 1 : 0;
    const double voiced = double(voicedFrames) * m_params.frameDuration();
    if (voiced < m_params.minVoiced)
        return std::nullopt;
    Phrase phrase;
    phrase.start = *m_origin + m_params.frameDuration() * double(from);
    phrase.samples.reserve(static_cast<size_t>((to - from) * m_params.frameSamples));
    for (long long k = from; k < to; ++k) {
        const std::vector<float> &frame = m_frames[static_cast<size_t>(k - m_firstFrame)];
        phrase.samples.insert(phrase.samples.end(), frame.begin(), frame.end());
    }
    phrase.voiced = voiced;
    return phrase;
}

void LivePhraseSegmenter::emit(long long from, long long to, std::vector<Phrase> &out) const
{
    if (std::optional<Phrase> phrase = makePhrase(from, to))
        out.push_back(std::move(*phrase));
}

std::vector<LivePhraseSegmenter::Phrase> LivePhraseSegmenter::flush()
{
    std::vector<Phrase> out;
    if (m_inPhrase)
        emit(m_phraseStartFrame, m_firstFrame + frameCount(), out);
    resetStream();
    return out;
}

} // namespace sayloom
