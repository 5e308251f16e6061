#pragma once

#include <cmath>

namespace sayloom {

// A total order on doubles for sorting: finite values ascending, then every value that is not
// finite (NaN and the infinities), all equal to one another. A plain `<` on NaN breaks the strict
// weak order a sort needs.
inline bool finiteFirstLess(double a, double b)
{
    const bool aFinite = std::isfinite(a);
    const bool bFinite = std::isfinite(b);
    if (aFinite != bFinite)
        return aFinite;
    return aFinite && a < b;
}

} // namespace sayloom
