#pragma once

#include <QString>

namespace sayloom {

// The Russian noun form for a count: `many` when the count modulo 100 lies in 11…14, else `one`
// when it ends in 1, else `few` when it ends in 2…4, else `many`. Remainders truncate toward zero,
// so 0 and every negative count take `many`.
const QString &russianCountForm(qint64 count, const QString &one, const QString &few, const QString &many);

} // namespace sayloom
