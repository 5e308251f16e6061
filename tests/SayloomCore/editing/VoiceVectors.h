#pragma once

#include <QList>

#include <cmath>

namespace sayloom::testing {

// Two voices at cosine distance 1 from each other.
inline const QList<float> voiceA = {1, 0};
inline const QList<float> voiceB = {0, 1};

// A unit vector at (about) the given cosine distance from `voiceA`.
inline QList<float> atDistance(double distance)
{
    const double cosine = 1 - distance;
    return {float(cosine), float(std::sqrt(1 - cosine * cosine))};
}

} // namespace sayloom::testing
