#pragma once

#include <QList>

#include <cmath>

// Vectors at chosen cosine distances, for the recognition tests.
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

} // namespace sayloom::testing
