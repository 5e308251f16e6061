#include "recognition/RecognitionHealthInputBuilder.h"

#include "diarization/DiarizationRouterLog.h"
#include "recognition/RecognitionPolicy.h"
#include "recognition/SpeakerStore.h"
#include "recognition/VoiceEmbedding.h"
#include "recognition/VoiceprintStore.h"
#include "records/Meeting.h"
#include "records/Speaker.h"
#include "records/Utterance.h"
#include "settings/AppSettings.h"

#include <QDataStream>
#include <QHash>
#include <QIODevice>
#include <QRandomGenerator>

#include <cstring>
#include <exception>

namespace sayloom {

namespace {

template <class T>
QList<T> fetchedOrNone(ModelContext &context, const FetchDescriptor<T> &descriptor = {})
{
    try {
        return context.fetch(descriptor);
    } catch (const std::exception &) {
        return {};
    }
}

QList<Speaker> namedPeopleOrNone(ModelContext &context)
{
    try {
        return SpeakerStore::namedPeople(context);
    } catch (const std::exception &) {
        return {};
    }
}

// The named people with at least one print (or the older single embedding).
QList<RecognitionHealth::EnrolledSpeaker> enrolledOf(const QList<Speaker> &named)
{
    QList<RecognitionHealth::EnrolledSpeaker> people;
    for (const Speaker &speaker : named) {
        QList<Voiceprint> prints = VoiceprintStore::decode(speaker.voiceprintBlob());
        if (prints.isEmpty()) {
            const QList<float> legacy = VoiceEmbedding::vector(speaker.voiceEmbedding().value_or(QByteArray()));
            if (!legacy.isEmpty())
                prints.append(Voiceprint{legacy, std::nullopt});
        }
        if (!prints.isEmpty())
            people.append({speaker.id(), speaker.name(), prints});
    }
    return people;
}

// One voice of a meeting: its usable lines and their spans for the judge's statistics.
struct Voice {
    QList<Utterance> lines;
    QList<RecognitionJudge::Stats::Span> spans;
};

size_t processSeed()
{
    static const size_t seed = size_t(QRandomGenerator::system()->generate64());
    return seed;
}

} // namespace

RecognitionHealthInputBuilder::RecognitionHealthInputBuilder(std::shared_ptr<ModelContainer> container)
    : ModelActor(std::move(container), QStringLiteral("RecognitionHealthInputBuilder"))
{
}

QList<RecognitionHealth::EnrolledSpeaker> RecognitionHealthInputBuilder::enrolled(ModelContext &context)
{
    return enrolledOf(namedPeopleOrNone(context));
}

QList<RecognitionHealth::Query> RecognitionHealthInputBuilder::queries(const Meeting &meeting)
{
    const QUuid meetingID = meeting.id();
    const bool nemotron = DiarizationRouterLog::loggedEngine(meeting.recognitionLog()) == DiarizerEngine::nemotron;
    QHash<QUuid, Voice> voices;
    QList<QUuid> order;
    for (const Utterance &line : meeting.utterances()) {
        const std::optional<Speaker> speaker = line.speaker();
        if (!speaker || speaker->isLocalUser())
            continue;
        const std::optional<QList<float>> embedding = line.embeddingVector();
        const double duration = line.end() - line.start();
        if (!embedding || embedding->isEmpty() || duration < 0 || !(float(duration) > 0))
            continue;
        const QUuid id = speaker->id();
        if (!voices.contains(id))
            order.append(id);
        Voice &voice = voices[id];
        voice.lines.append(line);
        voice.spans.append({*embedding, double(float(duration))});
    }
    QList<RecognitionHealth::Query> found;
    for (const QUuid &id : order) {
        const Voice &voice = voices[id];
        // The same seconds-weighted mean as every other voiced embedding of the store.
        const std::optional<SpeakerStore::VoicedEmbedding> voiced = SpeakerStore::weightedEmbedding(voice.lines);
        if (!voiced)
            continue;
        RecognitionHealth::Query query{meetingID, id, voiced->embedding, voiced->seconds, std::nullopt};
        if (!nemotron)
            query.stats = RecognitionJudge::Stats::measure(voiced->embedding, voice.spans);
        found.append(query);
    }
    return found;
}

RecognitionHealth::Inputs RecognitionHealthInputBuilder::inputs(ModelContext &context)
{
    return inputs(context, {});
}

RecognitionHealth::Inputs RecognitionHealthInputBuilder::inputs(ModelContext &context,
                                                                const std::function<void(const Meeting &)> &beforeMeeting)
{
    return gather(context, beforeMeeting, false);
}

RecognitionHealth::Inputs RecognitionHealthInputBuilder::gather(ModelContext &context,
                                                                const std::function<void(const Meeting &)> &beforeMeeting,
                                                                bool strict)
{
    RecognitionHealth::Inputs result;
    result.enrolled = strict ? enrolledOf(SpeakerStore::namedPeople(context)) : enrolled(context);
    const QList<Meeting> meetings = strict ? context.fetch(FetchDescriptor<Meeting>{}) : fetchedOrNone<Meeting>(context);
    for (const Meeting &meeting : meetings) {
        if (beforeMeeting)
            beforeMeeting(meeting);
        const QList<RecognitionHealth::Query> found = queries(meeting);
        if (found.isEmpty()) {
            ++result.skippedMeetings;
        } else {
            result.queries += found;
            ++result.coveredMeetings;
        }
    }
    return result;
}

qint64 RecognitionHealthInputBuilder::signature(ModelContext &context)
{
    QByteArray fed;
    QDataStream stream(&fed, QIODevice::WriteOnly);
    const float showMargin = AppSettings::looseMatchStrictEnroll() ? 0.03f : 0.08f;
    quint32 marginBits = 0;
    std::memcpy(&marginBits, &showMargin, sizeof marginBits);
    const bool judged = AppSettings::recognitionJudgeInForce();
    stream << marginBits << quint8(judged ? 1 : 0);
    if (judged)
        stream << RecognitionJudge::standard().fingerprint();
    qint64 meetings = 0;
    try {
        meetings = context.fetchCount(FetchDescriptor<Meeting>{});
    } catch (const std::exception &) {
        meetings = 0;
    }
    const QList<Speaker> people = namedPeopleOrNone(context);
    qint64 voiceBytes = 0;
    for (const Speaker &person : people)
        voiceBytes += person.voiceprintBlob().value_or(QByteArray()).size() + person.voiceEmbedding().value_or(QByteArray()).size();
    stream << meetings << qint64(people.size()) << voiceBytes;
    return qint64(qHash(QByteArrayView(fed), processSeed()));
}

QCoro::Task<RecognitionHealth::Inputs> RecognitionHealthInputBuilder::inputs()
{
    co_return co_await perform([](ModelContext &context) { return inputs(context); });
}

RecognitionHealth::Report RecognitionHealthInputBuilder::report(ModelContext &context)
{
    const RecognitionHealth::Inputs found = gather(context, {}, true);
    // The matching settings in force: the judge when switched on, the margin 0.03 or 0.08.
    const RecognitionPolicy policy = RecognitionPolicy::current();
    return RecognitionHealth::evaluate(found.queries, found.enrolled, policy.judge, found.coveredMeetings,
                                       found.skippedMeetings, RecognitionHealth::standardThreshold, policy.showMargin,
                                       RecognitionHealth::standardMinSpeech);
}

QCoro::Task<RecognitionHealthBundle> RecognitionHealthInputBuilder::bundle(std::optional<RecognitionJudge> judge,
                                                                           float margin, CancellationToken token)
{
    auto job = [judge, margin, token](ModelContext &context) {
        RecognitionHealthBundle result;
        result.inputs = inputs(context, [&token](const Meeting &) { token.throwIfCancelled(); });
        token.throwIfCancelled();
        RecognitionHealthBundle::Computed computed =
            RecognitionHealthBundle::build(result.inputs, judge, RecognitionHealth::standardThreshold, margin);
        result.report = std::move(computed.report);
        result.impacts = std::move(computed.impacts);
        result.audit = SpeakerStore::auditNamedPeople(context);
        return result;
    };
    co_return co_await perform(std::move(job));
}

QCoro::Task<RecognitionHealthBundle> RecognitionHealthInputBuilder::bundle(std::shared_ptr<ModelContainer> container,
                                                                           CancellationToken token)
{
    const RecognitionPolicy policy = RecognitionPolicy::current();
    const std::optional<RecognitionJudge> judge = policy.judge;
    const float margin = policy.showMargin;
    RecognitionHealthInputBuilder builder(std::move(container));
    co_return co_await builder.bundle(judge, margin, token);
}

QCoro::Task<RecognitionHealthInputBuilder::EnrolledAndAudit> RecognitionHealthInputBuilder::enrolledAndAudit()
{
    co_return co_await perform([](ModelContext &context) {
        return EnrolledAndAudit{enrolled(context), SpeakerStore::auditNamedPeople(context)};
    });
}

QCoro::Task<RecognitionHealthInputBuilder::EnrolledAndAudit>
RecognitionHealthInputBuilder::enrolledAndAudit(std::shared_ptr<ModelContainer> container)
{
    RecognitionHealthInputBuilder builder(std::move(container));
    co_return co_await builder.enrolledAndAudit();
}

} // namespace sayloom
