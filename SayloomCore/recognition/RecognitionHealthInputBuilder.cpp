#include "recognition/RecognitionHealthInputBuilder.h"

#include "diarization/DiarizationRouterLog.h"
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

struct VoiceSum {
    QList<RecognitionJudge::Stats::Span> spans;
    float weight = 0;
    QList<float> sum;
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
    QList<RecognitionHealth::EnrolledSpeaker> people;
    for (const Speaker &speaker : namedPeopleOrNone(context)) {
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

QList<RecognitionHealth::Query> RecognitionHealthInputBuilder::queries(const Meeting &meeting)
{
    const QUuid meetingID = meeting.id();
    const bool nemotron = DiarizationRouterLog::loggedEngine(meeting.recognitionLog()) == DiarizerEngine::nemotron;
    QHash<QUuid, VoiceSum> voices;
    QList<QUuid> order;
    for (const Utterance &line : meeting.utterances()) {
        const std::optional<Speaker> speaker = line.speaker();
        if (!speaker || speaker->isLocalUser())
            continue;
        const std::optional<QList<float>> embedding = line.embeddingVector();
        if (!embedding || embedding->isEmpty())
            continue;
        const double duration = line.end() - line.start();
        const float weight = float(duration);
        if (duration < 0 || !(weight > 0))
            continue;
        const QUuid id = speaker->id();
        if (!voices.contains(id))
            order.append(id);
        VoiceSum &voice = voices[id];
        voice.spans.append({*embedding, double(weight)});
        voice.weight += weight;
        if (voice.sum.isEmpty()) {
            for (float value : *embedding)
                voice.sum.append(value * weight);
        } else {
            const qsizetype common = std::min(voice.sum.size(), embedding->size());
            for (qsizetype i = 0; i < common; ++i)
                voice.sum[i] += (*embedding)[i] * weight;
        }
    }
    QList<RecognitionHealth::Query> found;
    for (const QUuid &id : order) {
        const VoiceSum &voice = voices[id];
        if (voice.sum.isEmpty() || !(voice.weight > 0))
            continue;
        QList<float> centroid = voice.sum;
        for (float &value : centroid)
            value /= voice.weight;
        RecognitionHealth::Query query{meetingID, id, centroid, double(voice.weight), std::nullopt};
        if (!nemotron)
            query.stats = RecognitionJudge::Stats::measure(centroid, voice.spans);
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
    RecognitionHealth::Inputs result;
    result.enrolled = enrolled(context);
    for (const Meeting &meeting : fetchedOrNone<Meeting>(context)) {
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
