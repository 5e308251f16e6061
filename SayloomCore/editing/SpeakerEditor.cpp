// Naming voices and finding people by name.

#include "editing/SpeakerEditorSupport.h"

#include "appstate/StoreSaving.h"
#include "foundation/UuidText.h"
#include "health/AuditDismissalStore.h"
#include "people/PersonNameQuery.h"
#include "records/Meeting.h"
#include "retroattach/PersonVoiceSignal.h"
#include "roster/CallRosterHints.h"
#include "settings/AppSettings.h"
#include "storage/PersistenceController.h"
#include "store/ModelContext.h"

using namespace Qt::StringLiterals;

namespace sayloom::SpeakerEditor {

std::function<void(bool)> snapshotBeforeEdit = &takeSnapshot;

void takeSnapshot(bool plain)
{
    PersistenceController &controller = PersistenceController::shared();
    if (plain)
        controller.snapshotNow();
    else
        controller.takeForcedSnapshot(u"удаление участника"_s);
}

namespace detail {

void snapshot(bool plain)
{
    if (snapshotBeforeEdit)
        snapshotBeforeEdit(plain);
}

void save(ModelContext &context, bool hadOtherChanges, const QString &what)
{
    StoreSaving::saveOrThrow(context, hadOtherChanges, what);
}

bool autoRemove()
{
    return AppSettings::autoRemoveEmptySpeakers();
}

void dropUnused(const QList<Speaker> &created, ModelContext &context)
{
    for (const Speaker &speaker : created) {
        if (inContext(speaker) && !SpeakerStore::hasLines(speaker.id(), context))
            context.remove(speaker);
    }
}

} // namespace detail

using detail::inContext;

namespace {

bool isAnonymousVoice(const Speaker &speaker)
{
    return !speaker.isNamed() && !speaker.isLocalUser();
}

} // namespace

RenameResult rename(Speaker speaker, const QString &newName, ModelContext &context)
{
    if (!inContext(speaker))
        return RenameResult::gone();
    const QString trimmed = newName.trimmed();
    if (trimmed == speaker.name())
        return RenameResult::unchanged();
    if (!isMeaningfulSpeakerName(trimmed))
        return RenameResult::rejected();
    if (const std::optional<Speaker> other = existingSpeaker(trimmed, speaker.id(), context)) {
        if (speaker.isLocalUser())
            return RenameResult::rejected();
        return RenameResult::duplicate(other->id());
    }
    const bool hadOtherChanges = context.hasChanges();
    const bool wasAnonymous = isAnonymousVoice(speaker);
    speaker.setName(trimmed);
    speaker.setIsNamed(true);
    detail::save(context, hadOtherChanges, u"переименование участника"_s);
    if (wasAnonymous)
        PersonVoiceSignal::post(speaker.id(), PersonVoiceSignal::meetingIDs(speaker));
    return RenameResult::renamed();
}

std::optional<Speaker> existingSpeaker(const QString &name, const std::optional<QUuid> &excluding, ModelContext &context)
{
    QList<Speaker> people;
    try {
        people = SpeakerStore::namedPeople(context);
    } catch (const std::exception &) {
        return std::nullopt;
    }
    std::optional<Speaker> best;
    qsizetype bestMeetings = -1;
    QString bestID;
    for (const Speaker &person : people) {
        if ((excluding && person.id() == *excluding) || !inContext(person))
            continue;
        if (!PersonNameQuery::sameName(person.name(), name))
            continue;
        const qsizetype meetings = liveModels(person.meetings()).size();
        const QString id = uuidText(person.id());
        if (!best || meetings > bestMeetings || (meetings == bestMeetings && id < bestID)) {
            best = person;
            bestMeetings = meetings;
            bestID = id;
        }
    }
    return best;
}

Speaker makeSpeaker(const std::optional<QString> &name, ModelContext &context)
{
    const QString trimmed = name.value_or(QString()).trimmed();
    const bool meaningful = isMeaningfulSpeakerName(trimmed);
    Speaker speaker(QUuid::createUuid(), meaningful ? trimmed : Speaker::placeholderLabel);
    speaker.setIsNamed(meaningful);
    context.insert(speaker);
    return speaker;
}

Speaker findOrCreateSpeaker(const std::optional<QString> &name, ModelContext &context)
{
    const QString trimmed = name.value_or(QString()).trimmed();
    if (isMeaningfulSpeakerName(trimmed)) {
        if (std::optional<Speaker> person = existingSpeaker(trimmed, std::nullopt, context))
            return *person;
    }
    return makeSpeaker(trimmed, context);
}

void assignName(Speaker speaker, const QString &name)
{
    const bool wasAnonymous = isAnonymousVoice(speaker);
    speaker.setName(name);
    speaker.setIsNamed(true);
    if (wasAnonymous)
        PersonVoiceSignal::post(speaker.id(), PersonVoiceSignal::meetingIDs(speaker));
}

bool revertToLabel(Speaker speaker, const QString &label, ModelContext &context)
{
    if (!inContext(speaker) || speaker.isLocalUser() || isMeaningfulSpeakerName(label))
        return false;
    const bool hadOtherChanges = context.hasChanges();
    speaker.setName(label);
    speaker.setIsNamed(false);
    detail::save(context, hadOtherChanges, u"возврат метки участника"_s);
    return true;
}

bool confirmServiceName(Speaker speaker, ModelContext &context)
{
    if (!inContext(speaker) || !speaker.isServiceAutoNamed())
        return false;
    const bool hadOtherChanges = context.hasChanges();
    speaker.setServiceAutoName(QString());
    detail::save(context, hadOtherChanges, u"подтверждение имени участника"_s);
    PersonVoiceSignal::post(speaker.id(), PersonVoiceSignal::meetingIDs(speaker));
    return true;
}

bool refuseServiceName(Speaker speaker, const Meeting &meeting, ModelContext &context)
{
    if (!inContext(speaker) || !inContext(meeting) || !speaker.isServiceAutoNamed()
        || meeting.processingState() == u"processing"_s)
        return false;

    const QString refused = speaker.name();
    QSet<QUuid> meetings = PersonVoiceSignal::meetingIDs(speaker);
    meetings.insert(meeting.id());

    QSet<QString> taken;
    for (const Speaker &participant : liveModels(meeting.participantSpeakers())) {
        if (participant.id() != speaker.id() && !participant.isLocalUser())
            taken.insert(participant.name());
    }
    QString label = Speaker::placeholderLabel;
    if (!taken.isEmpty()) {
        for (qint64 number = 1;; ++number) {
            label = Speaker::placeholderLabel + u' ' + QString::number(number);
            if (!taken.contains(label))
                break;
        }
    }

    const bool hadOtherChanges = context.hasChanges();
    speaker.setName(label);
    speaker.setIsNamed(false);
    speaker.setServiceAutoName(QString());
    detail::save(context, hadOtherChanges, u"отказ от имени участника"_s);
    // Remembered once the new label is stored, so that a failed save leaves no refusal behind.
    const AuditDismissalStore dismissals{AppSettings::store()};
    for (const QUuid &meetingID : meetings)
        dismissals.dismiss(CallRosterHints::serviceNameRefusalKey(refused, meetingID));
    return true;
}

} // namespace sayloom::SpeakerEditor
