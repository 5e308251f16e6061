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

// The same with the sums of both windows given (Σa, Σa², Σb, Σb²): only Σab is taken here. The
// lag searches correlate one fixed window against many windows of the other track.
struct WindowSums {
    float sum = 0;
    float squares = 0;
};
float pearson(const float *a, const WindowSums &aSums, const float *b, const WindowSums &bSums, qint64 length);
// Σ and Σ² of one window.
WindowSums windowSums(const float *values, qint64 length);

// The correlations of one fixed window of a track against windows of another track that start at
// different frames, by the rules of `FarEcho::correlation`: 0 for a length under 2, a window that
// starts before 0 or runs past the end of its track, or a flat window.
class LagCorrelator {
public:
    // Windows of the moving track are looked up within [movingFrom, movingTo) (clamped to the
    // track) in constant time each; windows outside that range are summed directly.
    LagCorrelator(const std::vector<float> &fixed, const std::vector<float> &moving, qint64 movingFrom,
                  qint64 movingTo);
    // The fixed track's window [fixedStart, fixedStart + length) against the moving track's
    // window [movingStart, movingStart + length).
    void setWindow(qint64 fixedStart, qint64 length);
    float at(qint64 movingStart) const;

private:
    const std::vector<float> &m_fixed;
    const std::vector<float> &m_moving;
    qint64 m_from = 0;               // the first frame of the prefix sums
    std::vector<double> m_sums;      // prefix sums of the moving track from `m_from`
    std::vector<double> m_squares;   // and of its squares
    qint64 m_start = 0;
    qint64 m_length = 0;
    bool m_fits = false;
    WindowSums m_window;
};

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
