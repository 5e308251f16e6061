#pragma once

#include <QCoroTask>
#include <QMap>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

// What the far-end and near-end detectors share beyond the envelopes themselves.
namespace sayloom::EnvelopeMath {

// The Pearson correlation of two windows of `length` values, single precision: with the means
// ma, mb and the sums Σab, Σa², Σb², va = Σa² − n·ma² and vb = Σb² − n·mb²; the result is
// (Σab − n·ma·mb) / √(va·vb) when both are above 1e-6, else 0.
float pearson(const float *a, const float *b, qint64 length);

// Prefix counts of the active frames of a track: how many are active in any frame range in
// constant time. Frames outside the track count as inactive.
class ActiveCounts {
public:
    explicit ActiveCounts(const std::vector<std::uint8_t> &active);
    // Active frames in [from, to), both clamped to the track.
    qint64 count(qint64 from, qint64 to) const;

private:
    std::vector<qint64> m_prefix;
};

// The vote over lag bins: every bin that received a vote scores its own votes plus those of both
// neighbours; the highest score wins, the lower bin among equal scores. None without votes.
// Answers (bin, score).
std::optional<std::pair<qint64, qint64>> winningBin(const QMap<qint64, qint64> &votes);

struct EnvelopePair {
    std::vector<float> mic;
    std::vector<float> system;
};

// The microphone envelope, then the system one; none when either cannot be read or is empty.
QCoro::Task<std::optional<EnvelopePair>> loadEnvelopes(QString micPath, QString systemPath, double frame);

} // namespace sayloom::EnvelopeMath
