#include "recognition/RecognitionJudge.h"

#include "recognition/VoiceEmbedding.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace sayloom {
namespace {

RecognitionJudge makeStandard()
{
    RecognitionJudge judge;
    judge.mean = {1.0,     0.343411, 0.154166, 0.2005,  0.408004, 0.00237436, 3.53378, 2.62673,
                  0.150296, 1.7426,  0.222588, 4.39346, 0.185117, 0.165014,   0.21798};
    judge.sd = {1.0,      0.216985, 0.121625, 0.13113,  0.226963, 0.0486695, 2.02792, 1.62191,
                0.109561, 0.386752, 0.126104, 0.467819, 0.180752, 0.17498,   0.202683};
    judge.weights = {0.157711, -0.391025, 1.28919,  0.743281,  -0.195253, -0.202545, 0.716959, 0.293316,
                     -0.80537, -0.609593, 2.1523,   0.112404,  -0.519225, -0.41906,  -0.63834};
    judge.tau = 2.0;
    judge.maxDistance = 0.4f;
    judge.minCandidatePrints = 4;
    judge.smallGallerySlope = 0.72;
    judge.smallGalleryReference = 53.0;
    judge.ownSpreadFloor = 0;
    judge.ownSpreadFloorMaxDistance = std::numeric_limits<double>::infinity();
    return judge;
}

// One step of the fingerprint: FNV-1a over a whole 64-bit word.
quint64 mix(quint64 hash, quint64 word)
{
    constexpr quint64 prime = 0x100000001B3ULL;
    return (hash ^ word) * prime;
}

quint64 bits(double value)
{
    return std::bit_cast<quint64>(value);
}

} // namespace

const RecognitionJudge &RecognitionJudge::standard()
{
    static const RecognitionJudge judge = makeStandard();
    return judge;
}

const QStringList &RecognitionJudge::featureNames()
{
    static const QStringList names{
        u"bias"_s,      u"d1"_s,           u"d2-d1"_s,     u"d3-d1"_s,           u"centered"_s,
        u"noCenter"_s,  u"ln(1+сек)"_s,    u"ln(1+спанов)"_s, u"spread"_s,       u"ln(1+отпеч)"_s,
        u"ownSpread"_s, u"ln(1+галерея)"_s, u"d1*cv"_s,     u"d1²"_s,             u"cv²"_s,
    };
    return names;
}

RecognitionJudge::Stats RecognitionJudge::Stats::measure(const QList<float> &centroid, const QList<Span> &spans)
{
    Stats stats;
    double weighted = 0;
    for (const auto &[embedding, seconds] : spans) {
        if (!(seconds > 0) || embedding.size() != centroid.size())
            continue;
        const float distance = VoiceEmbedding::distance(embedding, centroid);
        if (!std::isfinite(distance))
            continue;
        stats.spans += 1;
        stats.seconds += seconds;
        weighted += seconds * double(distance);
    }
    stats.spread = stats.seconds > 0 ? weighted / stats.seconds : 0;
    return stats;
}

std::optional<RecognitionJudge::Features> RecognitionJudge::features(const QList<float> &centroid, int spans,
                                                                     const QList<QList<QList<float>>> &printSets,
                                                                     const std::optional<QList<float>> &center,
                                                                     double seconds, double spread)
{
    struct Candidate {
        int index;
        float distance;
    };
    QList<Candidate> candidates;
    for (qsizetype i = 0; i < printSets.size(); ++i) {
        const std::optional<QList<float>> personMean = VoiceEmbedding::mean(printSets[i], centroid.size());
        if (!personMean)
            continue;
        const float distance = VoiceEmbedding::distance(centroid, *personMean);
        if (std::isfinite(distance))
            candidates.append({int(i), distance});
    }
    if (candidates.isEmpty())
        return std::nullopt;
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate &a, const Candidate &b) { return a.distance < b.distance; });

    Features features;
    features.nearest = candidates[0].index;
    features.d1 = candidates[0].distance;
    features.gallery = int(candidates.size());
    if (candidates.size() >= 2) {
        features.d2 = candidates[1].distance;
        features.second = candidates[1].index;
    }
    if (candidates.size() >= 3)
        features.d3 = candidates[2].distance;

    QList<QList<float>> prints;
    for (const QList<float> &print : printSets[features.nearest]) {
        if (print.size() == centroid.size())
            prints.append(print);
    }
    features.nprints = int(prints.size());
    if (center) {
        if (const std::optional<float> centered = VoiceEmbedding::centeredDistance(centroid, prints, *center))
            features.centered = *centered;
    }
    if (const std::optional<QList<float>> printMean = VoiceEmbedding::mean(prints, centroid.size())) {
        double sum = 0;
        int count = 0;
        for (const QList<float> &print : prints) {
            const float distance = VoiceEmbedding::distance(print, *printMean);
            if (std::isfinite(distance)) {
                sum += double(distance);
                ++count;
            }
        }
        features.ownSpread = count > 0 ? sum / count : 0;
    }
    features.seconds = seconds;
    features.spans = spans;
    features.spread = spread;
    return features;
}

QList<double> RecognitionJudge::featureVector(const Features &f)
{
    const double cv = f.centered >= 0 ? f.centered : 0.3;
    return {
        1.0,
        f.d1,
        f.d2 - f.d1,
        f.d3 - f.d1,
        cv,
        f.centered < 0 ? 1.0 : 0.0,
        std::log1p(f.seconds),
        std::log1p(double(f.spans)),
        f.spread,
        std::log1p(double(f.nprints)),
        f.ownSpread,
        std::log1p(double(f.gallery)),
        cv * f.d1,
        f.d1 * f.d1,
        cv * cv,
    };
}

double RecognitionJudge::standardDeviation(qsizetype index) const
{
    return sd[index] == 0 ? 1.0 : sd[index];
}

double RecognitionJudge::weightedSum(const QList<double> &v) const
{
    double score = weights[0];
    for (qsizetype i = 1; i < v.size(); ++i)
        score += weights[i] * (v[i] - mean[i]) / standardDeviation(i);
    return score;
}

double RecognitionJudge::score(const Features &features) const
{
    Features floored = features;
    if (floored.d1 < ownSpreadFloorMaxDistance && floored.ownSpread <= ownSpreadFloor)
        floored.ownSpread = ownSpreadFloor;
    const QList<double> v = featureVector(floored);
    if (weights.size() != v.size() || mean.size() != v.size() || sd.size() != v.size())
        return -std::numeric_limits<double>::infinity();
    return weightedSum(v);
}

double RecognitionJudge::bar(int gallery) const
{
    const double g = double(std::max(gallery, 1));
    if (smallGalleryReference > g)
        return tau + smallGallerySlope * std::log(smallGalleryReference / g);
    return tau;
}

bool RecognitionJudge::accepts(const Features &features) const
{
    if (float(features.d1) > maxDistance)
        return false;
    return score(features) > bar(features.gallery);
}

double RecognitionJudge::ownSpreadLift(double d1, double ownSpread) const
{
    if (weights.size() <= ownSpreadIndex || sd.size() <= ownSpreadIndex)
        return 0;
    if (d1 < ownSpreadFloorMaxDistance && ownSpread < ownSpreadFloor)
        return (ownSpreadFloor - ownSpread) * weights[ownSpreadIndex] / standardDeviation(ownSpreadIndex);
    return 0;
}

qint64 RecognitionJudge::fingerprint() const
{
    quint64 hash = 0xCBF29CE484222325ULL;
    for (const QList<double> *table : {&mean, &sd, &weights}) {
        for (double value : *table)
            hash = mix(hash, bits(value));
    }
    hash = mix(hash, bits(tau));
    hash = mix(hash, bits(smallGallerySlope));
    hash = mix(hash, bits(smallGalleryReference));
    hash = mix(hash, quint64(std::bit_cast<quint32>(maxDistance)));
    hash = mix(hash, quint64(minCandidatePrints));
    if (ownSpreadFloor != 0)
        hash = mix(hash, bits(ownSpreadFloor));
    if (std::isfinite(ownSpreadFloorMaxDistance))
        hash = mix(hash, bits(ownSpreadFloorMaxDistance));
    return qint64(hash);
}

std::optional<QString> RecognitionJudge::traceLine(const Features &features) const
{
    const QList<double> v = featureVector(features);
    if (weights.size() != v.size() || mean.size() < v.size() || sd.size() < v.size())
        return std::nullopt;
    QStringList parts;
    const QStringList &names = featureNames();
    for (qsizetype i = 1; i < v.size(); ++i) {
        const double contribution = weights[i] * (v[i] - mean[i]) / standardDeviation(i);
        parts.append(names[i] + u'=' + QString::asprintf("%.3f", v[i]) + u'→' + QString::asprintf("%+.2f", contribution));
    }
    return u"[judge-trace] d1="_s + QString::asprintf("%.3f", features.d1) + u" nearest="_s
           + QString::number(features.nearest) + u" score="_s + QString::asprintf("%.2f", score(features))
           + u" bar="_s + QString::asprintf("%.2f", bar(features.gallery)) + u" | "_s + parts.join(u' ') + u'\n';
}

void RecognitionJudge::trace(const Features &features) const
{
    const std::optional<QString> line = traceLine(features);
    if (!line)
        return;
    const QByteArray bytes = line->toUtf8();
    // One write, so that lines of concurrent callers never interleave.
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, bytes.constData(), size_t(bytes.size()));
}

bool RecognitionJudge::traceEnabled()
{
    static const bool enabled = std::getenv("SL_JUDGE_TRACE") != nullptr;
    return enabled;
}

} // namespace sayloom
