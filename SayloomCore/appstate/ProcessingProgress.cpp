#include "ProcessingProgress.h"

#include <cmath>

namespace sayloom {

QString ProcessingProgress::displayText() const
{
    if (!fraction)
        return message;
    return message + QLatin1Char(' ') + QString::number(qint64(std::lround(*fraction * 100))) + QLatin1Char('%');
}

bool ProgressThrottle::admit(ProgressChannel channel, const QString &message, const std::optional<double> &fraction, Date now)
{
    if (!fraction || *fraction >= 1)
        return true;
    const auto last = m_last.constFind(channel);
    if (last != m_last.cend() && last->second == message && now.secondsSince(last->first) < interval)
        return false;
    m_last.insert(channel, {now, message});
    return true;
}

} // namespace sayloom
