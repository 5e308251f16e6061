#pragma once

#include "recognition/RecognitionJudge.h"
#include "recognition/Voiceprint.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <limits>
#include <optional>

namespace sayloom {

// What the recognition back-test of the voice gallery runs on.
namespace RecognitionHealth {

// A person of the gallery; a print's position is its print index.
struct EnrolledSpeaker {
    QUuid id;
    QString name;
    QList<Voiceprint> prints;
    bool operator==(const EnrolledSpeaker &) const = default;
};

// One labelled voice of one meeting, to be matched again.
struct Query {
    QUuid meetingID;
    QUuid speakerID;
    QList<float> centroid;
    double speechDuration = std::numeric_limits<double>::infinity();
    std::optional<RecognitionJudge::Stats> stats{};
    bool operator==(const Query &) const = default;
};

struct Inputs {
    QList<Query> queries;
    QList<EnrolledSpeaker> enrolled;
    int coveredMeetings = 0;   // meetings that gave at least one query
    int skippedMeetings = 0;   // meetings that gave none
    bool operator==(const Inputs &) const = default;
};

} // namespace RecognitionHealth

} // namespace sayloom
