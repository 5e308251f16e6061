#include "people/PersonProfiler.h"

#include "people/MeetingDossier.h"
#include "records/Meeting.h"
#include "records/Speaker.h"
#include "records/Utterance.h"

#include <algorithm>
#include <cmath>
#include <optional>

using namespace Qt::StringLiterals;

namespace sayloom::PersonProfiler {

QString evidence(const Speaker &person, const QList<Meeting> &meetings)
{
    const QUuid personID = person.id();
    auto ownLines = [&](const Meeting &meeting) {
        QList<Utterance> lines;
        for (const Utterance &line : liveModels(meeting.utterances())) {
            std::optional<Speaker> speaker = line.speaker();
            if (speaker && speaker->id() == personID)
                lines.append(line);
        }
        std::stable_sort(lines.begin(), lines.end(), [](const Utterance &a, const Utterance &b) { return a.start() < b.start(); });
        QStringList texts;
        for (const Utterance &line : lines) {
            QString text = line.text().trimmed();
            if (!text.isEmpty())
                texts.append(text);
        }
        return texts.join(u' ');
    };
    return MeetingDossier::blocks(meetings, ownLines, maxCharsPerMeeting, maxTotalChars).join(u"\n\n"_s);
}

std::optional<QString> knownFacts(const Speaker &person)
{
    QStringList parts;
    QString roleAndCompany = person.roleAndCompany();
    if (!roleAndCompany.isEmpty())
        parts.append(roleAndCompany);
    QString note = person.note().trimmed();
    if (!note.isEmpty())
        parts.append(u"заметка пользователя: "_s + note);
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(u"; "_s);
}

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
