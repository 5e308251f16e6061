#include "people/PersonScenarioDigest.h"

#include "people/MeetingDossier.h"
#include "records/Meeting.h"
#include "records/Speaker.h"

using namespace Qt::StringLiterals;

namespace sayloom::PersonScenarioDigest {

QString make(const Speaker &person, const QList<Meeting> &meetings)
{
    QStringList parts;
    const QString roleAndCompany = person.roleAndCompany();
    if (!roleAndCompany.isEmpty())
        parts.append(roleAndCompany);
    const QString department = person.department().trimmed();
    if (!department.isEmpty() && !roleAndCompany.contains(department, Qt::CaseSensitive))
        parts.append(u"подразделение: "_s + department);
    const QString note = person.note().trimmed();
    if (!note.isEmpty())
        parts.append(u"заметка: "_s + note);

    QStringList sections;
    if (!parts.isEmpty())
        sections.append(u"Профиль: "_s + parts.join(u"; "_s));
    const QStringList blocks =
        MeetingDossier::blocks(meetings, MeetingDossier::summaryOrTranscript, maxCharsPerMeeting, maxTotalChars);
    if (!blocks.isEmpty())
        sections.append(u"Последние встречи с этим человеком (свежие сверху):\n"_s + blocks.join(u"\n\n"_s));
    return sections.join(u"\n\n"_s);
}

} // namespace sayloom::PersonScenarioDigest
