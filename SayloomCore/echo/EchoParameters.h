#pragma once

#include <QtGlobal>

// The tuning values of echo and overlap suppression. Every member has its built-in default, so a
// default-constructed value is the full default set and a designated initialiser changes only the
// members it names: `FarEcho::Params{.lagMax = 3.0}`. Durations and lags are in seconds; a length
// in frames is the value divided by `frame`, rounded to the nearest whole number.

namespace sayloom {

namespace FarEcho {

// Envelope cross-correlation of the microphone and system tracks.
struct Params {
    double frame = 0.02;
    qint64 detrendHalfWidth = 12;
    float activeAboveFloorDB = 12.0f;
    float activeFloorDBFS = -60.0f;
    double floorPercentile = 0.1;
    double lagMin = 0.1;
    double lagMax = 2.0;
    double window = 10.0;
    double hop = 5.0;
    double windowMinMicActive = 0.3;
    double windowMinSystemActive = 0.1;
    float voteCorr = 0.35f;
    double voteBin = 0.06;
    qint64 minVotes = 4;
    double minVoteShare = 0.5;
    float maxGainDB = -6.0f;
    double spanLagSearch = 0.1;
    double spanMinContext = 1.5;
    float spanMinCorr = 0.25f;
    double spanMinMicCover = 0.6;
    float spanMaxExcessDB = 6.0f;

    bool operator==(const Params &) const = default;
};

} // namespace FarEcho

namespace NearEcho {

// Near-end echo and loop detection: a two-sided lag range and three agreeing windows.
struct Params {
    FarEcho::Params envelope;
    double window = 10.0;
    double hop = 5.0;
    double lagMin = -0.8;
    double lagMax = 0.6;
    double windowMinSystemActive = 0.3;
    float voteCorr = 0.35f;
    double voteBin = 0.06;
    qint64 minVotes = 3;
    double minVoteShare = 0.5;
    float maxGainDB = -6.0f;
    double minLateLag = 0.02;
    float maxGainLateDB = -3.0f;
    double minMicOnly = 0.05;
    double minLagMicOnly = -0.15;
    float maxGainMicOnlyDB = 6.0f;
    double floorMicOnly = 0.03;
    qint64 aloneGuard = 5;
    float aloneMarginDB = 10.0f;
    qint64 aloneSpan = 10;
    double loopLikeMicOnly = 0.01;
    double minMicOnlyNearLoop = 0.2;

    bool operator==(const Params &) const = default;
};

} // namespace NearEcho

namespace EchoDedup {

// Text-level removal of echoed words between the tracks.
struct Params {
    double window = 1.5;
    qint64 minRun = 2;
    qint64 maxGapInRun = 1;
    qint64 contentWordLength = 4;
    qint64 shortSegmentWords = 2;
    double shortSegmentWindow = 0.6;
    qint64 minKeepWords = 2;
    double minKeepFraction = 0.25;
    double maxLag = 3.0;
    bool retimeByAnchors = false;

    bool operator==(const Params &) const = default;

    // The set of the echo scan tools: the defaults, re-timed by anchors.
    static Params retimedByAnchors()
    {
        Params params;
        params.retimeByAnchors = true;
        return params;
    }
};

// The windowed detector of the same component.
struct DetectorParams {
    double windowLength = 240.0;
    qint64 minProbes = 30;
    double threshold = 0.2;
    double minLag = -0.15;

    bool operator==(const DetectorParams &) const = default;
};

} // namespace EchoDedup

namespace OverlapDedup {

// Removal of cross-talk duplicate lines between speakers.
struct Params {
    double timeTolerance = 0.3;
    double wordWindow = 1.0;
    double shortWordWindow = 0.6;
    qint64 shortLineWords = 2;
    qint64 minMatchedWords = 2;
    qint64 contentWordLength = 4;
    qint64 maxGapInCut = 1;
    qint64 minKeepWords = 2;
    double minKeepFraction = 0.25;
    qint64 minVoiceSamples = 3;

    bool operator==(const Params &) const = default;
};

} // namespace OverlapDedup

} // namespace sayloom
