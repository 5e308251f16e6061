#pragma once

#include "recognition/RecognitionJudge.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <cmath>

// Vectors at chosen cosine distances and judges with a fixed score, for the recognition tests.
namespace sayloom::testing {

// A unit vector in the plane of the first axis and axis `axis` at `angle` radians from the first
// axis, padded to `dimension`.
inline QList<float> direction(double angle, int dimension = 4, int axis = 1)
{
    QList<float> v(dimension, 0.0f);
    v[0] = float(std::cos(angle));
    v[axis] = float(std::sin(angle));
    return v;
}

// The angle whose cosine distance from the first axis is `distance`.
inline double angleForDistance(double distance)
{
    return std::acos(1.0 - distance);
}

// A unit vector at about `distance` from the first axis, leaning towards axis `axis`: vectors
// leaning towards different axes lie apart from each other as well.
inline QList<float> atDistance(double distance, int axis = 1, int dimension = 8)
{
    return direction(angleForDistance(distance), dimension, axis);
}

// The first axis.
inline QList<float> axisVector(int dimension = 8, int axis = 0)
{
    QList<float> v(dimension, 0.0f);
    v[axis] = 1.0f;
    return v;
}

// A fixed UUID that reads as the number: 00000000-0000-0000-0000-000000000042 for 42.
inline QUuid numberedUuid(int number)
{
    return QUuid(QStringLiteral("00000000-0000-0000-0000-%1").arg(number, 12, 10, QLatin1Char('0')));
}

// The built-in judge whose score is `intercept` alone: every other weight is 0.
inline RecognitionJudge interceptJudge(double intercept, double tau = 2.0)
{
    RecognitionJudge judge = RecognitionJudge::standard();
    judge.weights = QList<double>(15, 0.0);
    judge.weights[0] = intercept;
    judge.tau = tau;
    return judge;
}

} // namespace sayloom::testing
