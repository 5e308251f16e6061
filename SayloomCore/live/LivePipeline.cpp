#include "live/LivePipeline.h"

#include "echo/EchoDedup.h"
#include "live/LiveSpeakerLabeler.h"
#include "speech/ASRGuards.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace sayloom {

namespace {

constexpr double outputRate = LiveResampler::outputRate;
constexpr double wordReach = 0.01;

QString joinedText(const QList<TranscriptSegment> &segments)
{
    QStringList texts;
    texts.reserve(segments.size());
    for (const TranscriptSegment &segment : segments)
        texts.append(segment.text);
    return texts.join(QLatin1Char(' '));
}

double phraseSeconds(const LivePhraseSegmenter::Phrase &phrase)
{
    return double(phrase.samples.size()) / outputRate;
}

double phraseEnd(const LivePhraseSegmenter::Phrase &phrase)
{
    return phrase.start + phraseSeconds(phrase);
}

EchoDedup::Params liveEchoParams()
{
    EchoDedup::Params params;
    params.window = 1.5;
    params.minRun = 2;
    params.maxGapInRun = 1;
    params.contentWordLength = 4;
    params.shortSegmentWords = 2;
    params.shortSegmentWindow = 0.6;
    params.minKeepWords = 2;
    params.minKeepFraction = 0.25;
    params.maxLag = 3.0;
    params.retimeByAnchors = false;
    return params;
}

} // namespace

LivePipeline::LivePipeline(Configuration configuration)
    : Actor(QStringLiteral("LivePipeline")), m_configuration(std::move(configuration))
{
    m_nextID = LiveLine::firstFinalID(m_configuration.session);
    if (!m_configuration.cues)
        m_configuration.cues = std::make_shared<LiveCueBuffer>();
    if (!m_configuration.intake)
        m_configuration.intake = std::make_shared<LiveAudioIntake>();
    if (!m_configuration.clock)
        m_configuration.clock = [] { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; };
}

LivePipeline::~LivePipeline()
{
    stopAndWait();
}

// ---- The owner's operations ---------------------------------------------------------------------

QCoro::Task<> LivePipeline::step()
{
    auto take = [this] { takeAndIngest(); };
    co_await run(take);
    co_await decodeQueue();
    auto mayShowInterim = [this] { return !m_stopRequested && m_queue.empty(); };
    const bool interim = co_await run(mayShowInterim);
    if (interim)
        co_await interimPass();
    auto emitNow = [this] { emitPending(); };
    co_await run(emitNow);
}

QCoro::Task<LivePipeline::Stats> LivePipeline::finish()
{
    auto takeAndFlush = [this] {
        takeAndIngest();
        flushSegmenters();
    };
    co_await run(takeAndFlush);
    co_await decodeQueue();
    auto close = [this] {
        clearAllInterims();
        emitPending();
        return m_stats;
    };
    co_return co_await run(close);
}

QCoro::Task<> LivePipeline::requestStop()
{
    auto stop = [this] { m_stopRequested = true; };
    co_await run(stop);
}

QCoro::Task<> LivePipeline::ingest(std::vector<float> samples, Track track, double sampleRate, double time)
{
    auto feed = [this, samples = std::move(samples), track, sampleRate, time] {
        ingestNow(samples, track, sampleRate, time);
    };
    co_await run(feed);
}

// ---- Decoding -----------------------------------------------------------------------------------

QCoro::Task<LivePipeline::Outcome> LivePipeline::decodeTimed(const LivePhraseSegmenter::Phrase &phrase)
{
    Outcome outcome;
    const double started = m_configuration.clock();
    try {
        std::vector<float> samples = phrase.samples;
        const double start = phrase.start;
        LiveDecodeResult result = co_await m_configuration.decoder->decode(samples, start);
        outcome.result = std::move(result);
    } catch (const CancellationError &) {
        outcome.cancelled = true;
    } catch (...) {
        outcome.result.reset();
    }
    outcome.seconds = m_configuration.clock() - started;
    co_return outcome;
}

QCoro::Task<> LivePipeline::decodeQueue()
{
    for (;;) {
        auto pop = [this] { return popQueue(); };
        std::optional<Queued> entry = co_await run(pop);
        if (!entry)
            co_return;
        const Outcome outcome = co_await decodeTimed(entry->phrase);
        auto settle = [this, entry = std::move(*entry), outcome]() mutable { finishDecode(std::move(entry), outcome); };
        co_await run(settle);
        if (outcome.cancelled)
            co_return;
    }
}

QCoro::Task<> LivePipeline::interimPass()
{
    static constexpr std::array<Track, 2> tracks{Track::system, Track::mic};
    for (const Track track : tracks) {
        auto ask = [this, track] { return interimRequest(track); };
        std::optional<InterimRequest> request = co_await run(ask);
        if (!request)
            continue;
        const Outcome outcome = co_await decodeTimed(request->phrase);
        if (!outcome.result)
            continue;   // a failed or cancelled interim decode is ignored
        auto settle = [this, track, request = std::move(*request), outcome] { finishInterim(track, request, outcome); };
        co_await run(settle);
    }
}

// ---- Work on the pipeline's thread ----------------------------------------------------------------

void LivePipeline::takeAndIngest()
{
    LiveAudioIntake::Queues queues = m_configuration.intake->take();
    for (const LiveAudioIntake::Chunk &chunk : queues.system)
        ingestNow(chunk.samples, Track::system, chunk.sampleRate, chunk.time);
    for (const LiveAudioIntake::Chunk &chunk : queues.mic)
        ingestNow(chunk.samples, Track::mic, chunk.sampleRate, chunk.time);
}

void LivePipeline::ingestNow(const std::vector<float> &samples, Track track, double rate, double time)
{
    if (!(rate > 0))
        return;
    const size_t t = index(track);
    if (m_expected[t] && std::abs(time - *m_expected[t]) > resetGap)
        m_resamplers[t].reset();
    m_expected[t] = time + double(samples.size()) / rate;
    m_audioHead = std::max(m_audioHead, *m_expected[t]);
    const std::vector<float> converted = m_resamplers[t].resample(samples, rate);
    if (converted.empty())
        return;
    for (LivePhraseSegmenter::Phrase &phrase : m_segmenters[t].push(converted, time))
        enqueue(track, std::move(phrase));
}

void LivePipeline::flushSegmenters()
{
    for (const Track track : {Track::system, Track::mic}) {
        for (LivePhraseSegmenter::Phrase &phrase : m_segmenters[index(track)].flush())
            enqueue(track, std::move(phrase));
    }
}

void LivePipeline::enqueue(Track track, LivePhraseSegmenter::Phrase phrase)
{
    m_queue.push_back(Queued{track, std::move(phrase)});
    std::stable_sort(m_queue.begin(), m_queue.end(), [](const Queued &a, const Queued &b) {
        const double endA = phraseEnd(a.phrase);
        const double endB = phraseEnd(b.phrase);
        if (endA != endB)
            return endA < endB;
        return a.track == Track::system && b.track == Track::mic;
    });
    while (qsizetype(m_queue.size()) > maxQueuedPhrases) {
        const Queued dropped = std::move(m_queue.front());
        m_queue.erase(m_queue.begin());
        ++m_stats.droppedPhrases;
        clearInterim(dropped.track, phraseEnd(dropped.phrase));
    }
}

std::optional<LivePipeline::Queued> LivePipeline::popQueue()
{
    if (m_queue.empty())
        return std::nullopt;
    Queued entry = std::move(m_queue.front());
    m_queue.erase(m_queue.begin());
    return entry;
}

void LivePipeline::finishDecode(Queued entry, const Outcome &outcome)
{
    const double end = phraseEnd(entry.phrase);
    if (outcome.cancelled) {
        m_queue.insert(m_queue.begin(), std::move(entry));
        return;
    }
    if (!outcome.result) {
        ++m_stats.failures;
        clearInterim(entry.track, end);
        return;
    }
    ++m_stats.phrases;
    m_stats.audioSeconds += phraseSeconds(entry.phrase);
    m_stats.decodeSeconds += outcome.seconds;
    clearInterim(entry.track, end);
    if (outcome.result->segments.isEmpty())
        return;
    if (entry.track == Track::mic)
        micLines(entry.phrase, outcome.result->segments);
    else
        systemLines(entry.phrase, *outcome.result);
}

void LivePipeline::countLatency(double end)
{
    const double latency = std::max(0.0, m_audioHead - end);
    m_stats.latencySum += latency;
    m_stats.latencyMax = std::max(m_stats.latencyMax, latency);
    ++m_stats.lines;
}

LiveLine LivePipeline::finalLine(Track track, const QList<TranscriptSegment> &segments, const LiveSpeaker &speaker,
                                 double fallbackTime)
{
    LiveLine line;
    line.id = m_nextID++;
    line.track = track;
    line.start = segments.isEmpty() ? fallbackTime : segments.first().start;
    line.end = segments.isEmpty() ? fallbackTime : segments.last().end;
    line.speaker = speaker;
    line.text = joinedText(segments);
    line.isInterim = false;
    return line;
}

void LivePipeline::micLines(const LivePhraseSegmenter::Phrase &phrase, const QList<TranscriptSegment> &segments)
{
    const double end = phraseEnd(phrase);
    const QList<TranscriptSegment> kept = echoFilter(segments, phrase.start, end);
    if (kept.isEmpty()) {
        ++m_stats.echoDroppedLines;
    } else {
        countLatency(end);
        const LiveLine line = finalLine(Track::mic, kept, LiveSpeaker::owner(), end);
        m_pending.added.append(line);
        m_recentMic.push_back(RecentMic{line.id, segments, line.text, phrase.start, end});
    }
    std::erase_if(m_recentMic, [end](const RecentMic &entry) { return entry.end < end - recentMicSeconds; });
}

LiveSpeaker LivePipeline::labelPhrase(double start, double end) const
{
    const QList<LiveCueBuffer::Cue> cues = m_configuration.cues->snapshot(m_configuration.ownerName);
    const std::optional<double> t0 = m_configuration.intake->timeOrigin();
    return LiveSpeakerLabeler::label(cues, t0, m_configuration.ownerName, start, end);
}

void LivePipeline::systemLines(const LivePhraseSegmenter::Phrase &phrase, const LiveDecodeResult &result)
{
    const double end = phraseEnd(phrase);
    const QList<TranscriptSegment> &segments = result.segments;
    m_recentSystem.append(segments);
    m_recentSystem.removeIf([end](const TranscriptSegment &s) { return s.end < end - recentSystemSeconds; });

    const QList<LiveCueBuffer::Cue> cues = m_configuration.cues->snapshot(m_configuration.ownerName);
    const std::optional<double> t0 = m_configuration.intake->timeOrigin();
    const LiveSpeaker speaker = LiveSpeakerLabeler::label(cues, t0, m_configuration.ownerName, phrase.start, end);

    QList<LiveSpeakerLabeler::Piece> groups;
    if (!speaker.isSeveral()) {
        QList<TranscriptSegment> words;
        for (const TranscriptSegment &word : TokenSegmenter::words(result.tokens, phrase.start)) {
            const bool inside = std::any_of(segments.begin(), segments.end(), [&word](const TranscriptSegment &s) {
                return word.start < s.end + wordReach && s.start - wordReach < word.end;
            });
            if (!inside)
                continue;
            const QString cleaned = ASRGuards::clean(word.text);
            if (!cleaned.isEmpty())
                words.append({word.start, word.end, cleaned});
        }
        groups = LiveSpeakerLabeler::split(words.isEmpty() ? segments : words, cues, t0, m_configuration.ownerName,
                                           phrase.start, end);
    }

    if (groups.size() >= 2) {
        ++m_stats.splitPhrases;
        countLatency(end);
        m_stats.lines += groups.size() - 1;
        for (const LiveSpeakerLabeler::Piece &group : std::as_const(groups))
            m_pending.added.append(finalLine(Track::system, group.second, group.first, end));
    } else {
        countLatency(end);
        m_pending.added.append(finalLine(Track::system, segments, speaker, end));
    }
    retractEchoes(segments);
}

QList<TranscriptSegment> LivePipeline::echoFilter(const QList<TranscriptSegment> &segments, double start,
                                                  double end) const
{
    QList<TranscriptSegment> candidates;
    auto consider = [&](const QList<TranscriptSegment> &source) {
        for (const TranscriptSegment &s : source) {
            if (s.end >= start - echoReach && s.start <= end + echoReach)
                candidates.append(s);
        }
    };
    consider(m_recentSystem);
    consider(m_systemInterim);
    if (candidates.isEmpty())
        return segments;
    return EchoDedup::apply(segments, candidates, liveEchoParams(), 0.0).segments;
}

void LivePipeline::retractEchoes(const QList<TranscriptSegment> &systemSegments)
{
    if (systemSegments.isEmpty())
        return;
    double lo = systemSegments.first().start;
    double hi = systemSegments.first().end;
    for (const TranscriptSegment &s : systemSegments) {
        lo = std::min(lo, s.start);
        hi = std::max(hi, s.end);
    }
    std::vector<RecentMic> rebuilt;
    rebuilt.reserve(m_recentMic.size());
    for (RecentMic &entry : m_recentMic) {
        if (entry.start > hi + echoReach || entry.end < lo - echoReach) {
            rebuilt.push_back(std::move(entry));
            continue;
        }
        const QList<TranscriptSegment> kept = echoFilter(entry.original, entry.start, entry.end);
        const QString text = joinedText(kept);
        if (text == entry.shown) {
            rebuilt.push_back(std::move(entry));
            continue;
        }
        const qint64 withdrawn = entry.id;
        m_pending.removed.append(withdrawn);
        m_pending.added.removeIf([withdrawn](const LiveLine &line) { return line.id == withdrawn; });
        ++m_stats.echoRetracted;
        if (kept.isEmpty()) {
            ++m_stats.echoDroppedLines;
            continue;
        }
        const LiveLine line = finalLine(Track::mic, kept, LiveSpeaker::owner(), entry.end);
        m_pending.added.append(line);
        rebuilt.push_back(RecentMic{line.id, entry.original, line.text, entry.start, entry.end});
    }
    m_recentMic = std::move(rebuilt);
}

std::optional<LivePipeline::InterimRequest> LivePipeline::interimRequest(Track track)
{
    const size_t t = index(track);
    const LivePhraseSegmenter &segmenter = m_segmenters[t];
    if (!segmenter.inPhrase() || !segmenter.origin())
        return std::nullopt;
    const long long serial = segmenter.phraseSerial();
    const double phraseStart = segmenter.frameTime(segmenter.phraseStartFrame());
    const long long endFrame = segmenter.firstFrame() + segmenter.frameCount();
    const double bufferedEnd = segmenter.frameTime(endFrame);
    const double reference =
        (m_interimState[t] && m_interimState[t]->serial == serial) ? m_interimState[t]->decodedUntil : phraseStart;
    if (bufferedEnd - reference < interimAudio)
        return std::nullopt;
    std::optional<LivePhraseSegmenter::Phrase> phrase = segmenter.makePhrase(segmenter.phraseStartFrame(), endFrame);
    if (!phrase)
        return std::nullopt;
    m_interimState[t] = InterimState{serial, bufferedEnd};
    return InterimRequest{serial, std::move(*phrase)};
}

void LivePipeline::finishInterim(Track track, const InterimRequest &request, const Outcome &outcome)
{
    const size_t t = index(track);
    ++m_stats.interimDecodes;
    m_stats.interimAudioSeconds += phraseSeconds(request.phrase);
    m_stats.interimDecodeSeconds += outcome.seconds;
    const LivePhraseSegmenter &segmenter = m_segmenters[t];
    if (!segmenter.inPhrase() || segmenter.phraseSerial() != request.serial || !segmenter.origin())
        return;   // the segmenter moved on while the decode ran

    const double end = phraseEnd(request.phrase);
    const QList<TranscriptSegment> &segments = outcome.result->segments;
    QList<TranscriptSegment> kept;
    LiveSpeaker speaker = LiveSpeaker::owner();
    if (track == Track::mic) {
        kept = echoFilter(segments, request.phrase.start, end);
    } else {
        m_systemInterim = segments;
        speaker = labelPhrase(request.phrase.start, end);
        if (!segments.isEmpty())
            retractEchoes(segments);
        kept = segments;
    }

    if (!kept.isEmpty()) {
        m_pending.interim.removeIf([track](const LiveLine &line) { return line.track == track; });
        m_pending.interimCleared.removeAll(track);
        LiveLine line;
        line.id = LiveLine::interimID(m_configuration.session, track);
        line.track = track;
        line.start = kept.first().start;
        line.end = kept.last().end;
        line.speaker = speaker;
        line.text = joinedText(kept);
        line.isInterim = true;
        m_pending.interim.append(line);
        m_interimShown[t] = request.serial;
    } else if (m_interimShown[t]) {
        dropInterimLine(track);
    }
}

void LivePipeline::dropInterimLine(Track track)
{
    m_interimShown[index(track)].reset();
    m_pending.interim.removeIf([track](const LiveLine &line) { return line.track == track; });
    if (!m_pending.interimCleared.contains(track))
        m_pending.interimCleared.append(track);
}

void LivePipeline::clearInterim(Track track, double until)
{
    const size_t t = index(track);
    if (track == Track::system)
        m_systemInterim.removeIf([until](const TranscriptSegment &s) { return s.start < until; });
    const LivePhraseSegmenter &segmenter = m_segmenters[t];
    if (m_interimShown[t] && segmenter.inPhrase() && segmenter.origin()
        && *m_interimShown[t] == segmenter.phraseSerial())
        return;   // the interim line shows a phrase still being spoken
    if (m_interimShown[t])
        dropInterimLine(track);
}

void LivePipeline::clearAllInterims()
{
    for (const Track track : {Track::system, Track::mic}) {
        if (m_interimShown[index(track)])
            dropInterimLine(track);
    }
}

void LivePipeline::emitPending()
{
    if (m_pending.isEmpty())
        return;
    LiveUpdate update = std::move(m_pending);
    m_pending = LiveUpdate();
    if (m_configuration.emit)
        m_configuration.emit(update);
}

} // namespace sayloom
