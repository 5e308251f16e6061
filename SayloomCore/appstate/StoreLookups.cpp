#include "StoreLookups.h"

#include "foundation/Log.h"
#include "recognition/RecognitionPolicy.h"
#include "store/ModelContext.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace sayloom {

namespace {

template <class T>
std::optional<T> firstWithIDOrThrow(const QUuid &id, ModelContext &context)
{
    FetchDescriptor<T> descriptor;
    descriptor.predicate = Predicate::equal(u"id"_s, id);
    const QList<T> found = context.fetch(descriptor);
    if (!found.isEmpty())
        return found.first();
    return std::nullopt;
}

template <class T>
std::optional<T> firstWithID(const QUuid &id, ModelContext &context)
{
    try {
        return firstWithIDOrThrow<T>(id, context);
    } catch (const std::exception &error) {
        Log::write(u"StoreLookups", QString(u"выборка по id не прошла: "_s + QString::fromUtf8(error.what())));
    }
    return std::nullopt;
}

} // namespace

std::optional<Meeting> StoreLookups::fetchMeeting(const QUuid &id, ModelContext &context)
{
    return firstWithID<Meeting>(id, context);
}

std::optional<Meeting> StoreLookups::fetchMeetingOrThrow(const QUuid &id, ModelContext &context)
{
    return firstWithIDOrThrow<Meeting>(id, context);
}

std::optional<Speaker> StoreLookups::fetchSpeaker(const QUuid &id, ModelContext &context)
{
    return firstWithID<Speaker>(id, context);
}

std::optional<Project> StoreLookups::fetchProject(const QUuid &id, ModelContext &context)
{
    return firstWithID<Project>(id, context);
}

QHash<QUuid, Utterance> StoreLookups::utterancesByID(const QList<QUuid> &ids, ModelContext &context)
{
    QHash<QUuid, Utterance> lines;
    const QSet<QUuid> wanted(ids.cbegin(), ids.cend());
    for (const QUuid &id : wanted) {
        if (const std::optional<Utterance> line = firstWithID<Utterance>(id, context))
            lines.insert(id, *line);
    }
    return lines;
}

QList<Utterance> StoreLookups::meetingUtterances(const QUuid &meetingID, ModelContext &context)
{
    QList<Utterance> lines;
    try {
        FetchDescriptor<Utterance> descriptor;
        descriptor.predicate = Predicate::equal(u"meeting.id"_s, meetingID);
        lines = context.fetch(descriptor);
    } catch (const std::exception &error) {
        Log::write(u"StoreLookups", QString(u"реплики встречи не прочитаны: "_s + QString::fromUtf8(error.what())));
        return {};
    }
    lines.removeIf([](const Utterance &line) { return !line.isLive() || line.isDeleted(); });
    std::stable_sort(lines.begin(), lines.end(),
                     [](const Utterance &a, const Utterance &b) { return a.start() < b.start(); });
    return lines;
}

QList<StoreLookups::KnownVoice> StoreLookups::fetchKnownVoicesOrThrow(ModelContext &context)
{
    QList<KnownVoice> voices;
    FetchDescriptor<Speaker> descriptor;
    descriptor.predicate = Predicate::equal(u"isNamed"_s, true) && Predicate::equal(u"isLocalUser"_s, false);
    for (const Speaker &speaker : context.fetch(descriptor)) {
        QList<QList<float>> prints = speaker.voiceprintVectors();
        if (!prints.isEmpty())
            voices.append({speaker, std::move(prints)});
    }
    return voices;
}

QList<StoreLookups::KnownVoice> StoreLookups::fetchKnownVoices(ModelContext &context)
{
    QList<KnownVoice> voices;
    try {
        voices = fetchKnownVoicesOrThrow(context);
    } catch (const std::exception &error) {
        Log::write(u"StoreLookups", QString(u"известные голоса не прочитаны: "_s + QString::fromUtf8(error.what())));
        return {};
    }
    return voices;
}

StoreLookups::EnrolledMatch StoreLookups::matchEnrolled(const QList<float> &embedding, const QList<KnownVoice> &knownVoices,
                                                        const std::optional<RecognitionJudge::Stats> &stats)
{
    QList<QList<QList<float>>> printSets;
    printSets.reserve(knownVoices.size());
    for (const KnownVoice &voice : knownVoices)
        printSets.append(voice.prints);
    const auto gallery = RecognitionPolicy::Gallery::make(std::move(printSets), embedding.size());
    const RecognitionPolicy::Decision decision = RecognitionPolicy::current().decide(embedding, gallery, stats);
    if (const auto *matched = decision.match(); matched && matched->index >= 0 && matched->index < knownVoices.size())
        return {EnrolledMatch::Matched{knownVoices.at(matched->index).speaker, matched->distance, matched->learnable}};
    if (const MatchRejection *rejection = decision.rejection())
        return {EnrolledMatch::Rejected{*rejection}};
    return {EnrolledMatch::Rejected{MatchRejection::noCandidates(int(knownVoices.size()))}};
}

} // namespace sayloom
