#include "live/LiveParakeetDecoder.h"

#include "speech/ASRGuards.h"
#include "speech/ParakeetTranscriptionService.h"

#include <algorithm>

namespace sayloom {

namespace {

bool hasLetterOrDigit(const QString &text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetterOrNumber(); });
}

} // namespace

LiveParakeetDecoder::LiveParakeetDecoder(std::shared_ptr<LiveModelHolder> holder, int threadCount)
    : Actor(QStringLiteral("LiveParakeetDecoder")), m_holder(std::move(holder)), m_threadCount(threadCount)
{
}

LiveParakeetDecoder::~LiveParakeetDecoder()
{
    stopAndWait();
}

QCoro::Task<> LiveParakeetDecoder::load(ParakeetModel model)
{
    LiveModelHolder::Models models = co_await m_holder->acquire(model);
    auto keep = [this, models] { m_asr = models; };
    co_await run(keep);
}

QCoro::Task<> LiveParakeetDecoder::close()
{
    auto drop = [this] {
        const bool held = m_asr != nullptr;
        m_asr.reset();
        return held;
    };
    const bool held = co_await run(drop);
    if (held)
        co_await m_holder->release();
}

QCoro::Task<LiveDecodeResult> LiveParakeetDecoder::decode(std::vector<float> samples, double start)
{
    auto job = [this, samples = std::move(samples), start] { return decodeNow(samples, start); };
    co_return co_await run(job);
}

LiveDecodeResult LiveParakeetDecoder::decodeNow(const std::vector<float> &samples, double start)
{
    if (!m_asr || ASRGuards::isSilent(samples))
        return {};
    std::vector<float> padded = samples;
    if (qsizetype(padded.size()) < shortestPhrase)
        padded.resize(size_t(shortestPhrase), 0.0f);
    ++m_recognized;
    const CancellationToken never;
    const ParakeetTranscriptionService::Recognition recognition = ParakeetTranscriptionService::recognizeWithFreshState(
        m_asr.get(), padded.data(), static_cast<int>(padded.size()), m_threadCount, never);
    const std::optional<QList<TokenSegmenter::Token>> tokens = recognition.tokens;
    const double duration = double(samples.size()) / 16000.0;
    LiveDecodeResult result;
    for (const TranscriptSegment &segment : TokenSegmenter::segment(tokens, recognition.text, duration, start)) {
        const QString cleaned = ASRGuards::clean(segment.text);
        if (ASRGuards::isHallucination(cleaned) || !hasLetterOrDigit(cleaned))
            continue;
        result.segments.append({segment.start, segment.end, cleaned});
    }
    result.tokens = tokens;
    return result;
}

} // namespace sayloom
