#include "pipeline/CallCues.h"

#include "callsignals/BrowserSignalsSetting.h"
#include "capture/RecordingLifecycleLog.h"
#include "foundation/UuidText.h"
#include "records/Meeting.h"
#include "settings/AppSettings.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace sayloom::CallCues {

Sources sourcesFor(const QString &sourceAppBundleID, bool accessibilityGranted)
{
    const bool browserOn = AppSettings::store().boolValue(browserSignalsKey);
    const bool desktopOn = AppSettings::store().boolValue(talkDesktopSignalsKey);
    return {browserOn, desktopOn && accessibilityGranted && sourceAppBundleID == desktopCallAppID};
}

std::optional<QString> journalPath(const Meeting &meeting)
{
    const std::optional<QString> folder = meeting.audioFolder();
    if (!folder)
        return std::nullopt;
    return AppSettings::StorageLocation::current().recordingsRoot + u'/' + *folder + u'/' + journalFileName;
}

void applyServiceMarkup(const Outcome &outcome, Meeting &meeting)
{
    if (const auto *roster = std::get_if<Outcome::Roster>(&outcome.value)) {
        meeting.setCallRosterData(roster->roster.encoded());
        meeting.setCallRosterService(roster->roster.service);
        meeting.setCallRosterDiscardedSessions(0);
        RecordingLifecycleLog::log(u"РАЗМЕТКА СЕРВИСА встреча="_s + uuidText(meeting.id()) + u" сервис="_s
                                   + roster->roster.service + u" вариант="_s + roster->roster.variant.value_or(u"—"_s)
                                   + u" участников="_s + QString::number(roster->roster.participants.size())
                                   + u" отрезков="_s + QString::number(roster->roster.intervals.size()));
    } else if (const auto *ambiguous = std::get_if<Outcome::Ambiguous>(&outcome.value)) {
        meeting.setCallRosterDiscardedSessions(ambiguous->sessions);
        RecordingLifecycleLog::log(u"РАЗМЕТКА СЕРВИСА отброшена встреча="_s + uuidText(meeting.id())
                                   + u": сессий расширения "_s + QString::number(ambiguous->sessions)
                                   + u" — неясно, какая из них этот звонок"_s);
    }
}

void applyCueJournal(Meeting &meeting, double duration, const std::optional<QString> &ownerName,
                     const JournalReader &read)
{
    if (meeting.callRosterData())
        return;
    const std::optional<QString> path = journalPath(meeting);
    if (!path || !QFile::exists(*path))
        return;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly)) {
        // The only roster source of this recording: kept for a later attempt.
        RecordingLifecycleLog::log(u"РАЗМЕТКА СЕРВИСА журнал не читается встреча="_s + uuidText(meeting.id()) + u": "_s
                                   + file.errorString() + u" — журнал оставлен"_s);
        return;
    }
    const QByteArray contents = file.readAll();
    file.close();
    applyServiceMarkup(read(contents, ownerName, duration), meeting);
    QFile::remove(*path);
}

void deleteCueJournal(const Meeting &meeting)
{
    if (const std::optional<QString> path = journalPath(meeting))
        QFile::remove(*path);
}

} // namespace sayloom::CallCues
