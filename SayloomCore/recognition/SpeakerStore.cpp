#include "recognition/SpeakerStore.h"

#include "editing/SpeakerEditor.h"
#include "foundation/UuidText.h"
#include "recognition/VoiceprintStore.h"
#include "records/Meeting.h"
#include "records/Speaker.h"
#include "records/Utterance.h"
#include "store/ModelContext.h"

#include <QHash>

#include <algorithm>
#include <exception>

using namespace Qt::StringLiterals;

namespace sayloom::SpeakerStore {

// ---- Ground -------------------------------------------------------------------------------------

std::optional<VoicedEmbedding> weightedEmbedding(const QList<Utterance> &lines)
{
    QList<float> sum;
    float total = 0;
    for (const Utterance &line : lines) {
        std::optional<QList<float>> vector = line.embeddingVector();
        if (!vector)
            continue;
        double duration = line.end() - line.start();
        float weight = float(duration);
        if (duration < 0 || !(weight > 0))
            continue;
        if (sum.isEmpty()) {
            sum.reserve(vector->size());
            for (float value : *vector)
                sum.append(value * weight);
        } else {
            qsizetype common = std::min(sum.size(), vector->size());
            for (qsizetype i = 0; i < common; ++i)
                sum[i] += (*vector)[i] * weight;
        }
        total += weight;
    }
    if (!(total > 0) || sum.isEmpty())
        return std::nullopt;
    for (float &value : sum)
        value /= total;
    return VoicedEmbedding{sum, double(total)};
}

QList<Utterance> liveUtterances(const Meeting &meeting)
{
    QList<Utterance> live;
    for (const Utterance &line : meeting.utterances()) {
        if (line.isLive() && !line.isDeleted())
            live.append(line);
    }
    return live;
}

bool utteranceMatches(const Utterance &line, const QSet<QUuid> &ids, const QUuid &speakerID, const QUuid &meetingID)
{
    if (!ids.contains(line.id()))
        return false;
    const std::optional<Speaker> speaker = line.speaker();
    const std::optional<Meeting> meeting = line.meeting();
    return speaker && meeting && speaker->id() == speakerID && meeting->id() == meetingID;
}

QList<Utterance> linesOfSpeaker(const QUuid &speakerID, ModelContext &context)
{
    FetchDescriptor<Utterance> descriptor;
    descriptor.predicate = Predicate::equal(u"speaker.id"_s, speakerID);
    return context.fetch(descriptor);
}

QList<Utterance> linesOfSpeakerInMeeting(const QUuid &speakerID, const QUuid &meetingID, ModelContext &context)
{
    FetchDescriptor<Utterance> descriptor;
    descriptor.predicate = Predicate::equal(u"speaker.id"_s, speakerID) && Predicate::equal(u"meeting.id"_s, meetingID);
    return context.fetch(descriptor);
}

QList<Utterance> linesOfMeeting(const QUuid &meetingID, ModelContext &context)
{
    FetchDescriptor<Utterance> descriptor;
    descriptor.predicate = Predicate::equal(u"meeting.id"_s, meetingID);
    return context.fetch(descriptor);
}

QList<Speaker> namedPeople(ModelContext &context)
{
    FetchDescriptor<Speaker> descriptor;
    descriptor.predicate = Predicate::equal(u"isNamed"_s, true) && Predicate::equal(u"isLocalUser"_s, false);
    return context.fetch(descriptor);
}

bool hasLines(const QUuid &speakerID, ModelContext &context)
{
    // The fetch counts pending inserts, changes and deletions: nothing is saved to answer.
    FetchDescriptor<Utterance> descriptor;
    descriptor.predicate = Predicate::equal(u"speaker.id"_s, speakerID);
    descriptor.fetchLimit = 1;
    try {
        return context.fetchCount(descriptor) > 0;
    } catch (const std::exception &) {
        return true;   // never delete a speaker on an error
    }
}

bool isDisposable(const Speaker &speaker, ModelContext &context)
{
    if (speaker.isLocalUser())
        return false;
    if (speaker.isNamed() && (speaker.voiceprintCount() >= 1 || speaker.hasProfileDetails()))
        return false;
    return !hasLines(speaker.id(), context);
}

// ---- Learning -----------------------------------------------------------------------------------

namespace {

QList<Utterance> fetchedOrNone(const std::function<QList<Utterance>()> &fetch)
{
    try {
        return fetch();
    } catch (const std::exception &) {
        return {};
    }
}

void storePrint(Speaker &speaker, const QList<float> &embedding, const QUuid &meetingID)
{
    const QList<Voiceprint> prints =
        VoiceprintStore::adding(Voiceprint{embedding, meetingID}, speaker.voiceprints(), maxPrintsPerPerson);
    if (!prints.isEmpty())
        speaker.setVoiceprints(prints);
}

// Steps shared by every learner, over lines already narrowed to the speaker and the meeting.
void learnFromOwnLines(Speaker &speaker, const QUuid &meetingID, QList<Utterance> lines, bool onlyUnrecognised,
                       double minSeconds)
{
    const bool hadPrint = speaker.hasVoiceprint(meetingID);
    if (onlyUnrecognised && !hadPrint) {
        lines.removeIf([](const Utterance &line) { return line.recognitionDistance().has_value(); });
    }
    const std::optional<VoicedEmbedding> voiced = weightedEmbedding(lines);
    if (!voiced)
        return;
    if (voiced->seconds >= minSeconds || hadPrint)
        storePrint(speaker, voiced->embedding, meetingID);
}

} // namespace

void learnPrint(Speaker &speaker, const QUuid &meetingID, const QList<Utterance> &lines, bool onlyUnrecognised,
                double minSeconds)
{
    QList<Utterance> own;
    for (const Utterance &line : lines) {
        const std::optional<Speaker> owner = line.speaker();
        const std::optional<Meeting> meeting = line.meeting();
        if (owner && meeting && owner->id() == speaker.id() && meeting->id() == meetingID)
            own.append(line);
    }
    learnFromOwnLines(speaker, meetingID, own, onlyUnrecognised, minSeconds);
}

void learnMeetingPrint(Speaker &speaker, const QUuid &meetingID, ModelContext &context, bool onlyUnrecognised,
                       double minSeconds)
{
    const QUuid speakerID = speaker.id();
    learnFromOwnLines(speaker, meetingID,
                      fetchedOrNone([&] { return linesOfSpeakerInMeeting(speakerID, meetingID, context); }),
                      onlyUnrecognised, minSeconds);
}

bool learnPrintFromChosenLines(Speaker &speaker, const QUuid &meetingID, const QSet<QUuid> &ids,
                               const QList<Utterance> &lines, double minSeconds)
{
    QList<Utterance> chosen;
    for (const Utterance &line : lines) {
        if (utteranceMatches(line, ids, speaker.id(), meetingID))
            chosen.append(line);
    }
    const std::optional<VoicedEmbedding> voiced = weightedEmbedding(chosen);
    if (voiced && voiced->seconds >= minSeconds) {
        storePrint(speaker, voiced->embedding, meetingID);
        return true;
    }
    speaker.removeVoiceprints(meetingID);
    return false;
}

namespace {

// Seconds of embedded speech per meeting; with `withSilentMeetings`, meetings whose lines have no
// embedding enter with 0.
QHash<QUuid, double> speechByMeeting(const Speaker &speaker, ModelContext &context, bool withSilentMeetings)
{
    QHash<QUuid, double> table;
    const QUuid speakerID = speaker.id();
    for (const Utterance &line : fetchedOrNone([&] { return linesOfSpeaker(speakerID, context); })) {
        const std::optional<Meeting> meeting = line.meeting();
        if (!meeting)
            continue;
        const std::optional<QList<float>> vector = line.embeddingVector();
        const bool embedded = vector && !vector->isEmpty();
        if (embedded)
            table[meeting->id()] += std::max(0.0, line.end() - line.start());
        else if (withSilentMeetings && !table.contains(meeting->id()))
            table.insert(meeting->id(), 0);
    }
    return table;
}

// Fewest seconds first, equal seconds by the id's text, so the meetings with most speech are
// learned last and survive the limit.
QList<QUuid> learningOrder(const QHash<QUuid, double> &table)
{
    QList<QUuid> order = table.keys();
    std::sort(order.begin(), order.end(), [&table](const QUuid &a, const QUuid &b) {
        const double left = table.value(a), right = table.value(b);
        if (left != right)
            return left < right;
        return uuidText(a) < uuidText(b);
    });
    return order;
}

void learnOneMeeting(Speaker &speaker, const QUuid &meetingID, ModelContext &context)
{
    learnMeetingPrint(speaker, meetingID, context, false, learnMinSeconds);
}

} // namespace

EnrollOutcome rebuildPrints(Speaker &speaker, ModelContext &context, const std::function<void()> &beforeChange,
                            double minSeconds)
{
    if (speaker.isLocalUser())
        return EnrollOutcome::noEmbeddings();
    const QHash<QUuid, double> table = speechByMeeting(speaker, context, false);
    double best = 0;
    for (double seconds : table)
        best = std::max(best, seconds);
    if (table.isEmpty() || !(best > 0))
        return EnrollOutcome::noEmbeddings();
    QHash<QUuid, double> kept;
    for (auto entry = table.cbegin(); entry != table.cend(); ++entry) {
        if (entry.value() >= minSeconds)
            kept.insert(entry.key(), entry.value());
    }
    if (kept.isEmpty())
        return EnrollOutcome::tooLittleSpeech(best);
    if (beforeChange)
        beforeChange();
    for (const QUuid &meetingID : learningOrder(kept))
        learnOneMeeting(speaker, meetingID, context);
    return EnrollOutcome::built(kept.size());
}

EnrollOutcome rebuildPrints(Speaker &speaker, ModelContext &context, double minSeconds)
{
    return rebuildPrints(speaker, context, [] {
        if (SpeakerEditor::snapshotBeforeEdit)
            SpeakerEditor::snapshotBeforeEdit(true);
    }, minSeconds);
}

bool resetPrints(Speaker &speaker, ModelContext &context, const std::function<void()> &beforeChange)
{
    const QHash<QUuid, double> table = speechByMeeting(speaker, context, true);
    const bool enough = std::any_of(table.cbegin(), table.cend(), [](double seconds) { return seconds >= learnMinSeconds; });
    if (!enough)
        return false;
    if (beforeChange)
        beforeChange();
    speaker.setVoiceprints({});
    for (const QUuid &meetingID : learningOrder(table))
        learnOneMeeting(speaker, meetingID, context);
    return true;
}

VoiceprintAudit::Report auditNamedPeople(ModelContext &context)
{
    return VoiceprintAudit::auditNamedSpeakers(context);
}

} // namespace sayloom::SpeakerStore
