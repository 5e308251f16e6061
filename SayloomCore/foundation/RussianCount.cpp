#include "foundation/RussianCount.h"

namespace sayloom {

const QString &russianCountForm(qint64 count, const QString &one, const QString &few, const QString &many)
{
    const qint64 lastTwo = count % 100;
    const qint64 last = count % 10;
    if (lastTwo >= 11 && lastTwo <= 14)
        return many;
    if (last == 1)
        return one;
    if (last >= 2 && last <= 4)
        return few;
    return many;
}

} // namespace sayloom
