#pragma once

#include "echo/EchoParameters.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

// Level envelopes of the meeting's tracks and the far-end echo detector over them.
//
// An envelope is one level in dB per short frame of a track (`Params::frame` seconds, 50 values a
// second by default); frame i covers i·frame to (i+1)·frame seconds. Both echo detectors compare
// envelopes, never samples. The far-end detector finds the owner's own voice coming back in the
// system track: the far side's loudspeakers play it, the far microphone picks it up, and it
// returns quieter and 0.1 to 2 seconds late. With a lag of k frames, microphone frame i
// corresponds to system frame i + k. The first track is always the microphone, the second the
// system audio.
namespace sayloom::FarEcho {

// The activity track of one envelope. All arrays have the envelope's length.
struct Track {
    std::vector<float> db;          // the envelope
    std::vector<float> detrended;   // floor clipped at floor + 6 dB, local mean removed
    std::vector<std::uint8_t> active;   // 1 where the frame is louder than the activity threshold
    float floor = -100.0f;          // the `floorPercentile` percentile of the envelope

    bool operator==(const Track &) const = default;
};

// The best lag of one qualifying lag-search window.
struct WindowPeak {
    double start = 0;   // window start, seconds
    float corr = 0;
    double lag = 0;     // seconds

    bool operator==(const WindowPeak &) const = default;
};

struct LagEstimate {
    double lag = 0;            // seconds
    qint64 votes = 0;          // of the winning bin with its two neighbours
    qint64 strongWindows = 0;  // windows whose peak reached `voteCorr`
    qint64 windows = 0;        // windows that qualified for the search
    float gain = 0;            // system minus microphone level over the voting frames, dB (0 until computed)

    bool operator==(const LagEstimate &) const = default;
};

struct SpanScore {
    float corr = 0;
    double lag = 0;        // seconds
    double micCover = 0;   // 0…1
    float excess = 0;      // dB
    bool isEcho = false;

    bool operator==(const SpanScore &) const = default;
};

struct Detection {
    LagEstimate estimate;     // with its gain
    QList<bool> echo;         // one verdict per span given, in order

    bool operator==(const Detection &) const = default;
};

// A span of the system track, seconds.
using Span = std::pair<double, double>;

// --- Envelopes -----------------------------------------------------------------------------------

// The level envelope of an audio file read block by block at its own sample rate, channels
// averaged: 10·log10(mean square + 1e-10) per whole frame (a silent frame reads -100 dB, a
// full-scale square wave 0 dB); samples too few for a last whole frame give no value. Throws
// `AudioFileError` only when the file cannot be opened; a read error later ends the envelope
// there, so a killed recording is measured up to its last readable block. A frame of 2^23 samples
// or more, or one that is not a finite length, gives an empty envelope.
std::vector<float> readEnvelope(const QString &path, double frame);
// The same, read on the thread pool; the caller's coroutine resumes on its own thread.
QCoro::Task<std::vector<float>> loadEnvelope(QString path, double frame);

// The activity track of an envelope with the first five settings of `params`.
Track track(const std::vector<float> &db, const Params &params);
// Each value minus the centred moving average over ±halfWidth (shortened at the ends).
std::vector<float> detrend(const std::vector<float> &values, qint64 halfWidth);
// The element at index ⌊q·(count − 1)⌋ (clamped) of the ascending order; -100 for no values.
float percentile(std::vector<float> values, double q);
// The Pearson correlation of a[aStart, aStart + length) and b[bStart, bStart + length) in single
// precision; 0 for a length under 2, a negative start, a window past the end or a flat window.
float correlation(const std::vector<float> &a, const std::vector<float> &b, qint64 aStart, qint64 bStart,
                  qint64 length);

// A duration in whole frames, rounded half away from zero; none for a value that is not finite.
// Values beyond ±2^62 frames are clamped there.
std::optional<qint64> framesOf(double seconds, double frame);

// --- Far-end detector ----------------------------------------------------------------------------

// The peaks of the qualifying windows in time order, and how many windows qualified.
std::pair<QList<WindowPeak>, qint64> windowPeaks(const Track &mic, const Track &system, const Params &params);
// The vote over the peaks; none when it is too thin or too scattered, or settles at the lower
// edge of the range. The gain is 0.
std::optional<LagEstimate> estimateLag(const QList<WindowPeak> &peaks, qint64 windows, const Params &params);
// Median level of the system track minus the microphone over the co-active frames of the strong
// windows that voted for `lag`; 0 without such frames.
float gain(const Track &mic, const Track &system, const QList<WindowPeak> &peaks, const Params &params, double lag);
// Whether the span [start, end] of the system track is mostly the owner's returned voice. A span
// whose bounds are not finite scores 0 and is not echo.
SpanScore scoreSpan(const Track &mic, const Track &system, double start, double end, double lag, float gain,
                    const Params &params);

// The whole detection on two tracks; none without an estimate or when the repeat is not quieter
// than `maxGainDB`.
std::optional<Detection> detect(const Track &mic, const Track &system, const QList<Span> &spans,
                                 const Params &params);
// The same on two files: the microphone envelope is loaded first, the system one after it, and
// the computation runs on the thread pool. Never throws: an unreadable or empty track gives none.
QCoro::Task<std::optional<Detection>> detect(QString micPath, QString systemPath, QList<Span> spans,
                                             Params params);

} // namespace sayloom::FarEcho
