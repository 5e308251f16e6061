#include "diarization/OfflineDiarizer.h"

#include "speakermodels/GgufModelFile.h"
#include "speakermodels/SpeakerEmbeddingModel.h"
#include "speakermodels/SpeakerModelError.h"
#include "speakermodels/SpeakerSegmentationModel.h"

#include <ggml.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace sayloom {

namespace {

std::vector<double> tensorValues(const GgufModelFile &file, const char *name, std::initializer_list<std::int64_t> ne)
{
    const ggml_tensor *tensor = file.tensor(name, ne);
    const auto *data = static_cast<const float *>(tensor->data);
    return std::vector<double>(data, data + ggml_nelements(tensor));
}

void normalise(std::vector<double> &values, double scale)
{
    double squares = 0;
    for (double value : values)
        squares += value * value;
    const double norm = std::sqrt(squares);
    if (norm > 0)
        for (double &value : values)
            value = value / norm * scale;
}

double cosineDistance(const std::vector<float> &a, const std::vector<double> &b)
{
    double dot = 0, na = 0, nb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        dot += a[i] * b[i];
        na += double(a[i]) * a[i];
        nb += b[i] * b[i];
    }
    if (!(na > 0) || !(nb > 0))
        return 2.0;
    return 1.0 - dot / (std::sqrt(na) * std::sqrt(nb));
}

// The best assignment of rows to columns (each column at most once) maximising the score, by
// trying every permutation: rows and columns here are at most a window's three local speakers
// against the clusters, so the search is over the few clusters that are best for some row.
std::vector<int> constrainedArgmax(const std::vector<std::vector<double>> &score)
{
    const int rows = int(score.size());
    std::vector<int> best(rows, -1);
    if (rows == 0 || score[0].empty())
        return best;
    const int columns = int(score[0].size());
    // Candidate columns: the top `rows` columns of each row.
    std::vector<int> candidates;
    for (const auto &row : score) {
        std::vector<int> order(columns);
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&row](int a, int b) { return row[a] > row[b]; });
        for (int i = 0; i < std::min(rows, columns); ++i)
            if (std::find(candidates.begin(), candidates.end(), order[i]) == candidates.end())
                candidates.push_back(order[i]);
    }
    double bestTotal = -std::numeric_limits<double>::infinity();
    std::vector<int> current(rows, -1);
    std::vector<bool> used(candidates.size(), false);
    std::function<void(int, double)> search = [&](int row, double total) {
        if (row == rows) {
            if (total > bestTotal) {
                bestTotal = total;
                best = current;
            }
            return;
        }
        bool placed = false;
        for (std::size_t c = 0; c < candidates.size(); ++c) {
            if (used[c])
                continue;
            placed = true;
            used[c] = true;
            current[row] = candidates[c];
            search(row + 1, total + score[row][candidates[c]]);
            used[c] = false;
        }
        if (!placed) {
            current[row] = -1;
            search(row + 1, total);
        }
    };
    search(0, 0.0);
    return best;
}

} // namespace

Plda::Plda(const QString &projectionFile, std::vector<double> psi)
{
    GgufModelFile file(projectionFile, "sayloom-plda", QStringLiteral("PLDA"));
    m_input = int(file.dimension("mean1", 0));
    m_lda = int(file.dimension("mean2", 0));
    m_mean1 = tensorValues(file, "mean1", {m_input});
    m_lda_ = tensorValues(file, "lda", {m_lda, m_input});
    m_mean2 = tensorValues(file, "mean2", {m_lda});
    m_mu = tensorValues(file, "mu", {m_lda});
    m_tr = tensorValues(file, "tr", {m_lda, m_lda});
    if (psi.size() < std::size_t(m_lda))
        throw SpeakerModelError(SpeakerModelError::Kind::badParameter, projectionFile,
                                QStringLiteral("psi короче размерности PLDA"));
    m_phi.assign(psi.begin(), psi.begin() + m_lda);
}

std::vector<double> Plda::features(std::span<const float> embedding) const
{
    std::vector<double> centred(m_input);
    for (int i = 0; i < m_input; ++i)
        centred[i] = embedding[i] - m_mean1[i];
    normalise(centred, std::sqrt(double(m_input)));
    std::vector<double> projected(m_lda, 0.0);
    for (int i = 0; i < m_input; ++i)
        for (int j = 0; j < m_lda; ++j)
            projected[j] += m_lda_[std::size_t(i) * m_lda + j] * centred[i];
    for (int j = 0; j < m_lda; ++j)
        projected[j] -= m_mean2[j];
    normalise(projected, std::sqrt(double(m_lda)));
    std::vector<double> result(m_lda, 0.0);
    for (int j = 0; j < m_lda; ++j)
        for (int i = 0; i < m_lda; ++i)
            result[j] += (projected[i] - m_mu[i]) * m_tr[std::size_t(j) * m_lda + i];
    return result;
}

VbxResult vbx(const std::vector<double> &features, int dimension, const std::vector<double> &phi,
              std::vector<double> gamma, int speakers, double fa, double fb, int maxIterations, double epsilon)
{
    const int frames = int(features.size() / std::size_t(dimension));
    std::vector<double> pi(speakers, 1.0 / speakers);
    std::vector<double> g(frames), rho(features.size());
    for (int t = 0; t < frames; ++t) {
        double squares = 0;
        for (int d = 0; d < dimension; ++d) {
            const double x = features[std::size_t(t) * dimension + d];
            squares += x * x;
            rho[std::size_t(t) * dimension + d] = x * std::sqrt(phi[d]);
        }
        g[t] = -0.5 * (squares + dimension * std::log(2.0 * M_PI));
    }
    std::vector<double> invL(std::size_t(speakers) * dimension), alpha(invL.size()), logP(std::size_t(frames) * speakers);
    double previousElbo = 0;
    int iteration = 0;
    for (; iteration < maxIterations; ++iteration) {
        for (int s = 0; s < speakers; ++s) {
            double occupancy = 0;
            for (int t = 0; t < frames; ++t)
                occupancy += gamma[std::size_t(t) * speakers + s];
            for (int d = 0; d < dimension; ++d) {
                const double il = 1.0 / (1.0 + fa / fb * occupancy * phi[d]);
                double weighted = 0;
                for (int t = 0; t < frames; ++t)
                    weighted += gamma[std::size_t(t) * speakers + s] * rho[std::size_t(t) * dimension + d];
                invL[std::size_t(s) * dimension + d] = il;
                alpha[std::size_t(s) * dimension + d] = fa / fb * il * weighted;
            }
        }
        std::vector<double> penalty(speakers, 0.0);
        for (int s = 0; s < speakers; ++s)
            for (int d = 0; d < dimension; ++d) {
                const double a = alpha[std::size_t(s) * dimension + d];
                penalty[s] += (invL[std::size_t(s) * dimension + d] + a * a) * phi[d];
            }
        double logLikelihood = 0;
        for (int t = 0; t < frames; ++t) {
            double top = -std::numeric_limits<double>::infinity();
            for (int s = 0; s < speakers; ++s) {
                double dot = 0;
                for (int d = 0; d < dimension; ++d)
                    dot += rho[std::size_t(t) * dimension + d] * alpha[std::size_t(s) * dimension + d];
                const double value = fa * (dot - 0.5 * penalty[s] + g[t]) + std::log(pi[s] + 1e-8);
                logP[std::size_t(t) * speakers + s] = value;
                top = std::max(top, value);
            }
            double sum = 0;
            for (int s = 0; s < speakers; ++s)
                sum += std::exp(logP[std::size_t(t) * speakers + s] - top);
            const double logSum = top + std::log(sum);
            logLikelihood += logSum;
            for (int s = 0; s < speakers; ++s)
                gamma[std::size_t(t) * speakers + s] = std::exp(logP[std::size_t(t) * speakers + s] - logSum);
        }
        double total = 0;
        for (int s = 0; s < speakers; ++s) {
            pi[s] = 0;
            for (int t = 0; t < frames; ++t)
                pi[s] += gamma[std::size_t(t) * speakers + s];
            total += pi[s];
        }
        for (double &p : pi)
            p /= total;
        double regulariser = 0;
        for (std::size_t i = 0; i < invL.size(); ++i)
            regulariser += std::log(invL[i]) - invL[i] - alpha[i] * alpha[i] + 1.0;
        const double elbo = logLikelihood + fb * 0.5 * regulariser;
        if (iteration > 0 && elbo - previousElbo < epsilon) {
            ++iteration;
            break;
        }
        previousElbo = elbo;
    }
    return {std::move(gamma), std::move(pi), iteration};
}

std::vector<int> centroidLinkageClusters(const std::vector<double> &rows, int dimension, double threshold)
{
    const int n = int(rows.size() / std::size_t(dimension));
    std::vector<std::vector<double>> centroid(n);
    std::vector<int> size(n, 1), parent(n);
    std::iota(parent.begin(), parent.end(), 0);
    for (int i = 0; i < n; ++i)
        centroid[i].assign(rows.begin() + std::ptrdiff_t(i) * dimension, rows.begin() + std::ptrdiff_t(i + 1) * dimension);
    auto distance = [&](int a, int b) {
        double sum = 0;
        for (int d = 0; d < dimension; ++d) {
            const double diff = centroid[a][d] - centroid[b][d];
            sum += diff * diff;
        }
        return std::sqrt(sum);
    };
    std::vector<bool> active(n, true);
    std::vector<int> nearest(n, -1);
    std::vector<double> nearestDistance(n, std::numeric_limits<double>::infinity());
    auto refresh = [&](int i) {
        nearest[i] = -1;
        nearestDistance[i] = std::numeric_limits<double>::infinity();
        for (int j = 0; j < n; ++j)
            if (j != i && active[j]) {
                const double d = distance(i, j);
                if (d < nearestDistance[i]) {
                    nearestDistance[i] = d;
                    nearest[i] = j;
                }
            }
    };
    for (int i = 0; i < n; ++i)
        refresh(i);
    for (int remaining = n; remaining > 1; --remaining) {
        int a = -1;
        for (int i = 0; i < n; ++i)
            if (active[i] && nearest[i] >= 0 && (a < 0 || nearestDistance[i] < nearestDistance[a]))
                a = i;
        if (a < 0 || nearestDistance[a] > threshold)
            break;
        const int b = nearest[a];
        for (int d = 0; d < dimension; ++d)
            centroid[a][d] = (centroid[a][d] * size[a] + centroid[b][d] * size[b]) / (size[a] + size[b]);
        size[a] += size[b];
        active[b] = false;
        parent[b] = a;
        refresh(a);
        for (int k = 0; k < n; ++k) {
            if (!active[k] || k == a)
                continue;
            if (nearest[k] == a || nearest[k] == b) {
                refresh(k);
            } else {
                const double d = distance(k, a);
                if (d < nearestDistance[k]) {
                    nearestDistance[k] = d;
                    nearest[k] = a;
                }
            }
        }
    }
    std::vector<int> labels(n, -1), labelOf(n, -1);
    int next = 0;
    for (int i = 0; i < n; ++i) {
        int root = i;
        while (parent[root] != root)
            root = parent[root];
        if (labelOf[root] < 0)
            labelOf[root] = next++;
        labels[i] = labelOf[root];
    }
    return labels;
}

OfflineDiarizer::OfflineDiarizer(const QString &segmentationFile, const QString &embeddingFile,
                                 const QString &pldaFile, std::vector<double> psi, Configuration configuration,
                                 bool exposeChunkEmbeddings, int threads)
    : m_segmentation(std::make_unique<SpeakerSegmentationModel>(segmentationFile, threads)),
      m_embedding(std::make_unique<SpeakerEmbeddingModel>(embeddingFile, threads)),
      m_plda(std::make_unique<Plda>(pldaFile, std::move(psi))),
      m_configuration(configuration),
      m_exposeChunkEmbeddings(exposeChunkEmbeddings)
{
    if (m_plda->inputDimension() != m_embedding->dimension())
        throw SpeakerModelError(SpeakerModelError::Kind::wrongTensorShape, pldaFile,
                                QStringLiteral("PLDA не подходит к сети эмбеддингов"));
}

OfflineDiarizer::~OfflineDiarizer() = default;

OfflineDiarizer::Result OfflineDiarizer::process(std::span<const float> samples, const Progress &progress)
{
    Result result;
    if (m_exposeChunkEmbeddings)
        result.chunkEmbeddings.emplace();
    const int rate = SpeakerSegmentationModel::sampleRate;
    const std::size_t windowSamples = m_segmentation->windowSamples();
    const auto stepSamples = std::size_t(m_configuration.stepSeconds * rate);
    if (samples.empty())
        return result;
    // Window starts: every step while a whole window fits, then one more padded window for the tail.
    std::vector<std::size_t> starts;
    if (samples.size() <= windowSamples) {
        starts.push_back(0);
    } else {
        for (std::size_t first = 0; first + windowSamples <= samples.size(); first += stepSamples)
            starts.push_back(first);
        if (starts.back() + windowSamples < samples.size())
            starts.push_back(starts.back() + stepSamples);
    }
    const int chunks = int(starts.size());
    const int frames = m_segmentation->frameCount();
    const int speakers = m_segmentation->speakerCount();
    const int total = 2 * chunks;
    int done = 0;
    auto window = [&](int c) {
        const std::size_t first = starts[c];
        return std::span<const float>(samples.data() + first, std::min(windowSamples, samples.size() - first));
    };

    // 1. Segmentation, hard powerset decoding: activity[c] is frames x speakers.
    std::vector<std::vector<float>> activity(chunks);
    for (int c = 0; c < chunks; c += m_configuration.batchSize) {
        std::vector<std::span<const float>> batch;
        for (int k = c; k < std::min(chunks, c + m_configuration.batchSize); ++k)
            batch.push_back(window(k));
        const auto outputs = m_segmentation->segment(batch);
        for (std::size_t k = 0; k < outputs.size(); ++k)
            activity[c + k] = m_segmentation->speakerActivity(outputs[k]);
        done += int(outputs.size());
        if (progress)
            progress(done, total);
    }

    // 2. Embeddings of every active local speaker without its overlapped frames (the whole
    // activity when too few clean frames are left).
    const int dimension = m_embedding->dimension();
    const int minimumFrames = std::max(1, int(std::ceil(double(m_embedding->minimumSamples()) / windowSamples * frames)));
    std::vector<std::vector<float>> embeddings(std::size_t(chunks) * speakers);
    std::vector<bool> trainable(embeddings.size(), false);
    for (int c = 0; c < chunks; ++c) {
        std::vector<std::vector<float>> masks;
        std::vector<int> which;
        for (int k = 0; k < speakers; ++k) {
            std::vector<float> full(frames), clean(frames);
            double active = 0, cleanFrames = 0;
            for (int f = 0; f < frames; ++f) {
                float count = 0;
                for (int o = 0; o < speakers; ++o)
                    count += activity[c][std::size_t(f) * speakers + o];
                full[f] = activity[c][std::size_t(f) * speakers + k];
                clean[f] = count == 1.0f ? full[f] : 0.0f;
                active += full[f];
                cleanFrames += clean[f];
            }
            if (active <= 0)
                continue;
            trainable[std::size_t(c) * speakers + k] = cleanFrames >= m_configuration.minActiveRatio * frames;
            masks.push_back(cleanFrames >= minimumFrames ? clean : full);
            which.push_back(k);
        }
        if (!masks.empty()) {
            const auto span = window(c);
            auto vectors = m_embedding->embedMasked(span.data(), span.size(), masks, 1.0f);
            for (std::size_t i = 0; i < which.size(); ++i) {
                bool finite = !vectors[i].empty();
                for (float value : vectors[i])
                    finite = finite && std::isfinite(value);
                if (finite)
                    embeddings[std::size_t(c) * speakers + which[i]] = std::move(vectors[i]);
            }
        }
        ++done;
        if (progress)
            progress(done, total);
    }

    // 3. Clustering: AHC on length-normalised clean embeddings, refined by VBx on PLDA features.
    std::vector<int> train;
    for (std::size_t i = 0; i < embeddings.size(); ++i)
        if (trainable[i] && !embeddings[i].empty())
            train.push_back(int(i));
    std::vector<std::vector<double>> centroids;
    if (train.size() < 2) {
        // Too little clean speech to cluster: every local speaker is one voice.
        std::vector<double> sum(dimension, 0.0);
        int count = 0;
        for (const auto &embedding : embeddings)
            if (!embedding.empty()) {
                for (int d = 0; d < dimension; ++d)
                    sum[d] += embedding[d];
                ++count;
            }
        if (count > 0)
            centroids.push_back(sum);
    } else {
        std::vector<double> normed, features;
        for (int i : train) {
            std::vector<double> row(embeddings[i].begin(), embeddings[i].end());
            normalise(row, 1.0);
            normed.insert(normed.end(), row.begin(), row.end());
            const auto fea = m_plda->features(embeddings[i]);
            features.insert(features.end(), fea.begin(), fea.end());
        }
        const std::vector<int> ahc = centroidLinkageClusters(normed, dimension, m_configuration.clusteringThreshold);
        const int clusters = *std::max_element(ahc.begin(), ahc.end()) + 1;
        std::vector<double> gamma(train.size() * std::size_t(clusters));
        for (std::size_t t = 0; t < train.size(); ++t) {
            double sum = 0;
            for (int s = 0; s < clusters; ++s)
                sum += gamma[t * clusters + s] = std::exp(s == ahc[t] ? 7.0 : 0.0);
            for (int s = 0; s < clusters; ++s)
                gamma[t * clusters + s] /= sum;
        }
        const VbxResult refined = vbx(features, m_plda->dimension(), m_plda->phi(), std::move(gamma), clusters,
                                      m_configuration.fa, m_configuration.fb, m_configuration.maxIterations, 1e-4);
        for (int s = 0; s < clusters; ++s) {
            if (!(refined.pi[s] > 1e-7))
                continue;
            std::vector<double> centroid(dimension, 0.0);
            double weight = 0;
            for (std::size_t t = 0; t < train.size(); ++t) {
                const double w = refined.gamma[t * clusters + s];
                weight += w;
                for (int d = 0; d < dimension; ++d)
                    centroid[d] += w * embeddings[train[t]][d];
            }
            for (double &value : centroid)
                value /= weight;
            centroids.push_back(std::move(centroid));
        }
    }
    if (centroids.empty())
        return result;

    // 4. Every local speaker of every window to a centroid, at most one local speaker per centroid.
    const int clusters = int(centroids.size());
    std::vector<int> assignment(embeddings.size(), -1);
    for (int c = 0; c < chunks; ++c) {
        std::vector<std::vector<double>> score;
        std::vector<int> rows;
        for (int k = 0; k < speakers; ++k) {
            const auto &embedding = embeddings[std::size_t(c) * speakers + k];
            if (embedding.empty())
                continue;
            std::vector<double> row(clusters);
            for (int s = 0; s < clusters; ++s)
                row[s] = 2.0 - cosineDistance(embedding, centroids[s]);
            score.push_back(std::move(row));
            rows.push_back(k);
        }
        const auto chosen = constrainedArgmax(score);
        for (std::size_t i = 0; i < rows.size(); ++i)
            assignment[std::size_t(c) * speakers + rows[i]] = chosen[i];
    }

    // 5. Reconstruction on the global frame grid.
    const double step = SpeakerSegmentationModel::frameStepSeconds;
    const double duration = double(samples.size()) / rate;
    const int globalFrames = int(std::ceil(duration / step)) + 1;
    std::vector<double> countSum(globalFrames, 0.0), countWeight(globalFrames, 0.0);
    std::vector<double> activations(std::size_t(globalFrames) * clusters, 0.0);
    for (int c = 0; c < chunks; ++c) {
        const double offset = double(starts[c]) / rate;
        const int validFrames = std::min(frames, int(std::ceil(double(window(c).size()) / rate / step)));
        for (int f = 0; f < validFrames; ++f) {
            const int g = int(std::lround((offset + f * step) / step));
            if (g < 0 || g >= globalFrames)
                continue;
            double active = 0;
            for (int k = 0; k < speakers; ++k) {
                const float a = activity[c][std::size_t(f) * speakers + k];
                active += a;
                const int s = assignment[std::size_t(c) * speakers + k];
                if (s >= 0)
                    activations[std::size_t(g) * clusters + s] = std::max(activations[std::size_t(g) * clusters + s], 0.0)
                                                                 + a;
            }
            countSum[g] += active;
            countWeight[g] += 1.0;
        }
    }
    std::vector<std::vector<bool>> binary(clusters, std::vector<bool>(globalFrames, false));
    std::vector<int> order(clusters);
    for (int g = 0; g < globalFrames; ++g) {
        if (countWeight[g] <= 0)
            continue;
        const int count = std::min(clusters, int(std::nearbyint(countSum[g] / countWeight[g])));
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            return activations[std::size_t(g) * clusters + a] > activations[std::size_t(g) * clusters + b];
        });
        for (int i = 0; i < count; ++i)
            binary[order[i]][g] = true;
    }
    auto speakerName = [](int s) { return QStringLiteral("SPEAKER_%1").arg(s, 2, 10, QLatin1Char('0')); };
    const double half = SpeakerSegmentationModel::frameDurationSeconds / 2.0;
    for (int s = 0; s < clusters; ++s) {
        std::vector<float> centroid(centroids[s].begin(), centroids[s].end());
        int first = -1;
        double lastEnd = -1;
        for (int g = 0; g <= globalFrames; ++g) {
            const bool on = g < globalFrames && binary[s][g];
            if (on && first < 0)
                first = g;
            if (!on && first >= 0) {
                const double start = std::min(duration, first * step + half - step / 2.0);
                const double end = std::min(duration, g * step + half - step / 2.0);
                if (lastEnd >= 0 && start - lastEnd < m_configuration.minDurationOff && !result.segments.empty()
                    && result.segments.back().speakerId == speakerName(s))
                    result.segments.back().end = float(end);
                else if (end > start)
                    result.segments.push_back({speakerName(s), centroid, float(start), float(end)});
                lastEnd = end;
                first = -1;
            }
        }
    }
    std::stable_sort(result.segments.begin(), result.segments.end(),
                     [](const Segment &a, const Segment &b) { return a.start < b.start; });
    if (result.chunkEmbeddings) {
        for (int c = 0; c < chunks; ++c)
            for (int k = 0; k < speakers; ++k) {
                const int s = assignment[std::size_t(c) * speakers + k];
                if (s < 0)
                    continue;
                const double start = double(starts[c]) / rate;
                result.chunkEmbeddings->push_back({speakerName(s), start,
                                                   std::min(duration, start + m_configuration.windowSeconds),
                                                   embeddings[std::size_t(c) * speakers + k]});
            }
    }
    return result;
}

} // namespace sayloom
