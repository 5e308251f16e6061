// The person card's field edits and voiceprint upkeep.

#include "editing/SpeakerEditorSupport.h"

#include "recognition/VoiceprintStore.h"
#include "records/Meeting.h"
#include "records/Utterance.h"
#include "store/ModelContext.h"

using namespace Qt::StringLiterals;

namespace sayloom::SpeakerEditor {

using detail::inContext;

namespace {

const QString cardSave = u"карточка участника"_s;
const QString printsSave = u"голосовые отпечатки"_s;

} // namespace

bool updateProfile(Speaker speaker, const QString &role, const QString &company, const QString &department,
                   const QString &note, ModelContext &context)
{
    if (!inContext(speaker))
        return false;
    const bool hadOtherChanges = context.hasChanges();
    bool changed = false;
    const auto write = [&changed](const QString &stored, const QString &value, auto &&store) {
        if (stored != value) {
            store(value);
            changed = true;
        }
    };
    write(speaker.role(), role.trimmed(), [&](const QString &value) { speaker.setRole(value); });
    write(speaker.company(), company.trimmed(), [&](const QString &value) { speaker.setCompany(value); });
    write(speaker.department(), department.trimmed(), [&](const QString &value) { speaker.setDepartment(value); });
    write(speaker.note(), note, [&](const QString &value) { speaker.setNote(value); });
    if (changed)
        detail::save(context, hadOtherChanges, cardSave);
    return changed;
}

void setColor(Speaker speaker, qint64 colorIndex, ModelContext &context)
{
    if (!inContext(speaker))
        return;
    const bool hadOtherChanges = context.hasChanges();
    speaker.setColorIndex(colorIndex);
    detail::save(context, hadOtherChanges, cardSave);
}

void setRelation(Speaker speaker, const std::optional<Speaker::Relation> &relation, ModelContext &context)
{
    if (!inContext(speaker))
        return;
    const bool hadOtherChanges = context.hasChanges();
    speaker.setRelation(relation);
    detail::save(context, hadOtherChanges, cardSave);
}

bool removeVoiceprint(Speaker speaker, qsizetype index, ModelContext &context)
{
    if (!inContext(speaker) || index < 0 || index >= speaker.voiceprints().size())
        return false;
    const bool hadOtherChanges = context.hasChanges();
    detail::snapshot(true);
    speaker.removeVoiceprint(index);
    detail::save(context, hadOtherChanges, printsSave);
    return true;
}

std::optional<SpeakerStore::EnrollOutcome> rebuildVoiceprint(Speaker speaker, ModelContext &context)
{
    if (!inContext(speaker) || speaker.isLocalUser())
        return std::nullopt;
    const bool hadOtherChanges = context.hasChanges();
    const SpeakerStore::EnrollOutcome outcome = SpeakerStore::rebuildPrints(speaker, context, SpeakerStore::rebuildMinSeconds);
    if (outcome.kind == SpeakerStore::EnrollOutcome::Case::built)
        detail::save(context, hadOtherChanges, printsSave);
    return outcome;
}

std::optional<bool> learnVoiceprint(Speaker speaker, Meeting meeting, const QList<QUuid> &lineIDs, ModelContext &context,
                                    bool snapshot, bool save)
{
    if (!inContext(speaker) || !inContext(meeting) || speaker.isLocalUser())
        return std::nullopt;
    const bool hadOtherChanges = context.hasChanges();
    if (snapshot)
        detail::snapshot(true);
    const QSet<QUuid> chosen(lineIDs.cbegin(), lineIDs.cend());
    const bool learned = SpeakerStore::learnPrintFromChosenLines(speaker, meeting.id(), chosen,
                                                                 SpeakerStore::liveUtterances(meeting), chosenLinesMinSeconds);
    if (save)
        detail::save(context, hadOtherChanges, printsSave);
    return learned;
}

bool addVoiceprint(Speaker speaker, const QList<float> &embedding, const std::optional<QUuid> &meetingID,
                   ModelContext &context)
{
    if (!inContext(speaker) || speaker.isLocalUser() || embedding.isEmpty())
        return false;
    const bool hadOtherChanges = context.hasChanges();
    const QList<Voiceprint> prints =
        VoiceprintStore::adding(Voiceprint{embedding, meetingID}, speaker.voiceprints(), SpeakerStore::maxPrintsPerPerson);
    if (!prints.isEmpty())
        speaker.setVoiceprints(prints);
    detail::save(context, hadOtherChanges, printsSave);
    return true;
}

} // namespace sayloom::SpeakerEditor
