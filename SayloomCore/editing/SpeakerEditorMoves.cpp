// Moving and deleting lines, merging speakers and taking participants out of meetings.

#include "editing/SpeakerEditorSupport.h"

#include "records/Meeting.h"
#include "records/Utterance.h"
#include "retroattach/PersonVoiceSignal.h"
#include "store/ModelContext.h"

using namespace Qt::StringLiterals;

namespace sayloom::SpeakerEditor {

using detail::inContext;

bool takesLinesFromUnnamedVoice(const QList<QUuid> &lineIDs, const Meeting &meeting)
{
    const QSet<QUuid> chosen(lineIDs.cbegin(), lineIDs.cend());
    for (const Utterance &line : SpeakerStore::liveUtterances(meeting)) {
        if (!chosen.contains(line.id()))
            continue;
        const std::optional<Speaker> speaker = line.speaker();
        if (speaker && !speaker->isNamed() && !speaker->isLocalUser())
            return true;
    }
    return false;
}

namespace {

bool isPerson(const Speaker &speaker)
{
    return speaker.isNamed() && !speaker.isLocalUser();
}

} // namespace

GhostSweep::Outcome moveLines(const QList<QUuid> &lineIDs, Speaker target, Meeting meeting, ModelContext &context,
                              bool sweep, bool save, bool snapshot)
{
    const bool hadOtherChanges = context.hasChanges();
    if (snapshot)
        detail::snapshot(false);
    const QList<GhostSweep::Candidate> candidates = sweep ? GhostSweep::candidates(lineIDs, meeting) : QList<GhostSweep::Candidate>{};
    const bool signal = isPerson(target) && takesLinesFromUnnamedVoice(lineIDs, meeting);
    SpeakerStore::moveUtterances(lineIDs, target, meeting, context, true);
    if (save)
        detail::save(context, hadOtherChanges, u"перенос реплик"_s);
    if (signal)
        PersonVoiceSignal::post(target.id(), {meeting.id()});
    if (!sweep)
        return GhostSweep::Outcome::none();
    return GhostSweep::sweep(candidates, {}, meeting, context, detail::autoRemove());
}

std::pair<Speaker, GhostSweep::Outcome> moveLinesToName(const QList<QUuid> &lineIDs, const QString &name,
                                                        Meeting meeting, ModelContext &context, bool snapshot)
{
    const bool hadOtherChanges = context.hasChanges();
    if (snapshot)
        detail::snapshot(false);
    const QList<GhostSweep::Candidate> candidates = GhostSweep::candidates(lineIDs, meeting);
    const bool fromUnnamedVoice = takesLinesFromUnnamedVoice(lineIDs, meeting);
    Speaker target = findOrCreateSpeaker(name, context);
    SpeakerStore::moveUtterances(lineIDs, target, meeting, context, true);
    detail::save(context, hadOtherChanges, u"перенос реплик"_s);
    if (fromUnnamedVoice && isPerson(target))
        PersonVoiceSignal::post(target.id(), {meeting.id()});
    return {target, GhostSweep::sweep(candidates, {}, meeting, context, detail::autoRemove())};
}

GhostSweep::Outcome deleteLines(const QList<QUuid> &lineIDs, Meeting meeting, ModelContext &context, bool snapshot)
{
    const bool hadOtherChanges = context.hasChanges();
    if (snapshot)
        detail::snapshot(false);
    const QList<GhostSweep::Candidate> candidates = GhostSweep::candidates(lineIDs, meeting);
    SpeakerStore::deleteUtterances(lineIDs, meeting, context, false);
    detail::save(context, hadOtherChanges, u"удаление реплик"_s);
    return GhostSweep::sweep(candidates, {}, meeting, context, detail::autoRemove());
}

void merge(Speaker source, Speaker target, ModelContext &context, bool save, bool snapshot,
           const std::function<void()> &afterMerge)
{
    if (source.isLocalUser())
        return;
    const bool hadOtherChanges = context.hasChanges();
    if (snapshot)
        detail::snapshot(true);
    std::optional<QSet<QUuid>> signalMeetings;
    if (!source.isNamed() && isPerson(target))
        signalMeetings = PersonVoiceSignal::meetingIDs(source);
    SpeakerStore::merge(source, target, context);
    if (afterMerge)
        afterMerge();
    if (save)
        detail::save(context, hadOtherChanges, u"объединение участников"_s);
    if (signalMeetings)
        PersonVoiceSignal::post(target.id(), *signalMeetings);
}

void deleteParticipant(Speaker speaker, Meeting meeting, ModelContext &context)
{
    const bool hadOtherChanges = context.hasChanges();
    detail::snapshot(false);
    SpeakerStore::deleteParticipant(speaker, meeting, context, false);
    detail::save(context, hadOtherChanges, u"удаление участника"_s);
}

void detach(Speaker speaker, Meeting meeting, ModelContext &context)
{
    const bool hadOtherChanges = context.hasChanges();
    SpeakerStore::splitOffVoice(speaker, meeting, context);
    detail::save(context, hadOtherChanges, u"отделение участника"_s);
}

void markAsLocalUser(Speaker speaker, ModelContext &context, const std::function<void()> &afterChange)
{
    const bool hadOtherChanges = context.hasChanges();
    detail::snapshot(true);
    SpeakerStore::makeLocalUser(speaker, context);
    if (afterChange)
        afterChange();
    detail::save(context, hadOtherChanges, u"отметка владельца"_s);
}

} // namespace sayloom::SpeakerEditor
