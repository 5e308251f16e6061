#include "people/PersonProfiler.h"

#include "records/Meeting.h"

#include <cmath>
#include <optional>

namespace sayloom::PersonProfiler {

QString meetingsSignature(const QList<Meeting> &meetings)
{
    std::optional<double> latest;
    for (const Meeting &meeting : meetings) {
        double started = meeting.startedAt().secondsSince1970();
        if (!latest || started > *latest)
            latest = started;
    }
    QString seconds = QStringLiteral("0");
    if (latest) {
        double whole = std::trunc(*latest);
        if (std::isfinite(whole) && std::fabs(whole) < 9.0e18)
            seconds = QString::number(qint64(whole));
        else if (std::isfinite(whole))
            seconds = QString::number(whole, 'f', 0);
    }
    return QString::number(meetings.size()) + u'|' + seconds;
}

} // namespace sayloom::PersonProfiler
