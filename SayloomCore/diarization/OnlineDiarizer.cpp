#include "diarization/OnlineDiarizer.h"

#include "speakermodels/SpeakerEmbeddingModel.h"
#include "speakermodels/SpeakerModelError.h"
#include "speakermodels/SpeakerSegmentationModel.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace sayloom {

namespace {

float cosineDistance(const std::vector<float> &a, const std::vector<float> &b)
{
    if (a.size() != b.size() || a.empty())
        return std::numeric_limits<float>::infinity();
    double dot = 0, na = 0, nb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        dot += double(a[i]) * b[i];
        na += double(a[i]) * a[i];
        nb += double(b[i]) * b[i];
    }
    if (!(na > 0) || !(nb > 0))
        return std::numeric_limits<float>::infinity();
    return static_cast<float>(1.0 - dot / (std::sqrt(na) * std::sqrt(nb)));
}

} // namespace

std::vector<std::pair<double, double>> activeRuns(const std::vector<float> &activity, int stride, int column,
                                                  int frames, double offset, double step, double minGap,
                                                  double minDuration)
{
    std::vector<std::pair<double, double>> runs;
    int first = -1;
    for (int frame = 0; frame <= frames; ++frame) {
        const bool active = frame < frames && activity[std::size_t(frame) * stride + column] > 0.5f;
        if (active && first < 0)
            first = frame;
        if (!active && first >= 0) {
            const double start = offset + first * step;
            const double end = offset + frame * step;
            if (!runs.empty() && start - runs.back().second < minGap)
                runs.back().second = end;
            else
                runs.emplace_back(start, end);
            first = -1;
        }
    }
    std::erase_if(runs, [minDuration](const auto &run) { return run.second - run.first < minDuration; });
    return runs;
}

OnlineDiarizer::OnlineDiarizer(const QString &segmentationFile, const QString &embeddingFile,
                               Configuration configuration, int threads)
    : m_segmentation(std::make_unique<SpeakerSegmentationModel>(segmentationFile, threads)),
      m_embedding(std::make_unique<SpeakerEmbeddingModel>(embeddingFile, threads)),
      m_configuration(configuration)
{
}

OnlineDiarizer::~OnlineDiarizer() = default;

int OnlineDiarizer::embeddingDimension() const noexcept
{
    return m_embedding->dimension();
}

bool OnlineDiarizer::isValidEmbedding(std::span<const float> embedding)
{
    double squares = 0;
    for (float value : embedding) {
        if (!std::isfinite(value))
            return false;
        squares += double(value) * value;
    }
    return std::sqrt(squares) > 0.1;
}

void OnlineDiarizer::resetSpeakers()
{
    m_speakers.clear();
    m_nextSpeaker = 1;
}

std::vector<float> OnlineDiarizer::embed(std::span<const float> samples)
{
    return m_embedding->embed(samples.data(), samples.size());
}

std::vector<std::vector<float>> OnlineDiarizer::embedWindow(std::span<const float> samples,
                                                            const std::vector<std::vector<float>> &masks,
                                                            float minimumActivity)
{
    if (masks.empty())
        return {};
    return m_embedding->embedMasked(samples.data(), samples.size(), masks, minimumActivity);
}

std::vector<OnlineDiarizer::Segment> OnlineDiarizer::diarize(std::span<const float> samples, int sampleRate,
                                                             double startTime)
{
    if (sampleRate != SpeakerSegmentationModel::sampleRate)
        throw SpeakerModelError(SpeakerModelError::Kind::badInput, QString(),
                                QStringLiteral("диаризатор принимает только звук 16 кГц"));
    std::vector<Segment> segments;
    const auto chunkSamples = static_cast<std::size_t>(m_configuration.chunkSeconds * sampleRate);
    const auto overlap = static_cast<std::size_t>(std::max(0.0, m_configuration.chunkOverlapSeconds) * sampleRate);
    const std::size_t hop = chunkSamples > overlap ? chunkSamples - overlap : chunkSamples;
    const std::size_t window = std::min<std::size_t>(chunkSamples, m_segmentation->windowSamples());
    for (std::size_t first = 0; first < samples.size(); first += hop) {
        const std::size_t count = std::min(window, samples.size() - first);
        diarizeChunk(samples.subspan(first, count), startTime + double(first) / sampleRate, segments);
    }
    std::stable_sort(segments.begin(), segments.end(), [](const Segment &a, const Segment &b) { return a.start < b.start; });
    return segments;
}

int OnlineDiarizer::nearestSpeaker(const std::vector<float> &embedding, const std::vector<bool> &taken,
                                   float &distance) const
{
    int best = -1;
    distance = std::numeric_limits<float>::infinity();
    for (std::size_t i = 0; i < m_speakers.size(); ++i) {
        if (taken[i])
            continue;
        const float d = cosineDistance(embedding, m_speakers[i].embedding);
        if (d < distance) {
            distance = d;
            best = int(i);
        }
    }
    return best;
}

void OnlineDiarizer::diarizeChunk(std::span<const float> chunk, double chunkStart, std::vector<Segment> &segments)
{
    const SpeakerSegmentationModel::Output output = m_segmentation->segment(chunk.data(), chunk.size());
    const std::vector<float> activity = m_segmentation->speakerActivity(output);
    const int speakers = m_segmentation->speakerCount();
    const double step = SpeakerSegmentationModel::frameStepSeconds;
    // Frames beyond the chunk's samples (the padding of a short last chunk) are not speech.
    const int frames = std::min(output.frameCount,
                                int(std::ceil(double(chunk.size()) / SpeakerSegmentationModel::sampleRate / step)));

    struct Local {
        int column = 0;
        int activeFrames = 0;
        std::vector<float> cleanMask;
    };
    std::vector<Local> locals;
    for (int s = 0; s < speakers; ++s) {
        Local local{s, 0, std::vector<float>(output.frameCount, 0.0f)};
        for (int f = 0; f < frames; ++f) {
            const bool active = activity[std::size_t(f) * speakers + s] > 0.5f;
            if (!active)
                continue;
            ++local.activeFrames;
            bool alone = true;
            for (int o = 0; o < speakers; ++o)
                alone = alone && (o == s || activity[std::size_t(f) * speakers + o] <= 0.5f);
            local.cleanMask[f] = alone ? 1.0f : 0.0f;
        }
        if (local.activeFrames >= m_configuration.minActiveFrames)
            locals.push_back(std::move(local));
    }
    if (locals.empty())
        return;
    // Longest speaker first, so that it has the first pick of the database.
    std::stable_sort(locals.begin(), locals.end(),
                     [](const Local &a, const Local &b) { return a.activeFrames > b.activeFrames; });
    std::vector<std::vector<float>> masks;
    for (const Local &local : locals)
        masks.push_back(local.cleanMask);
    const auto embeddings = m_embedding->embedMasked(chunk.data(), chunk.size(), masks,
                                                     float(m_configuration.minActiveFrames));
    std::vector<bool> taken(m_speakers.size(), false);
    for (std::size_t i = 0; i < locals.size(); ++i) {
        const std::vector<float> &embedding = embeddings[i];
        if (!isValidEmbedding(embedding) || embedding.empty())
            continue;
        float distance = 0;
        const int nearest = nearestSpeaker(embedding, taken, distance);
        const double speech = locals[i].activeFrames * step;
        QString id;
        if (nearest >= 0 && distance <= m_configuration.clusteringThreshold) {
            KnownSpeaker &known = m_speakers[nearest];
            taken[nearest] = true;
            id = known.id;
            if (speech >= m_configuration.minEmbeddingUpdateDuration) {
                const float n = float(known.updates);
                for (std::size_t k = 0; k < known.embedding.size(); ++k)
                    known.embedding[k] = (known.embedding[k] * n + embedding[k]) / (n + 1.0f);
                ++known.updates;
            }
        } else {
            id = QString::number(m_nextSpeaker++);
            m_speakers.push_back({id, embedding, 1});
            taken.push_back(true);
        }
        for (const auto &[start, end] : activeRuns(activity, speakers, locals[i].column, frames, chunkStart, step,
                                                   m_configuration.minSilenceGap,
                                                   m_configuration.minSpeechDuration))
            segments.push_back({id, embedding, float(start), float(end), 1.0f});
    }
}

} // namespace sayloom
