#include "meetingheader/MeetingAudit.h"

#include "foundation/UuidText.h"
#include "meetingheader/MeetingPageTallies.h"
#include "records/Meeting.h"
#include "records/Speaker.h"
#include "records/Utterance.h"
#include "settings/AppSettings.h"
#include "shareddirectory/SharedDirectorySettings.h"
#include "store/ModelContext.h"

using namespace Qt::StringLiterals;

namespace sayloom {

namespace MeetingAudit {

std::optional<Computed> compute(const Meeting &meeting, const CancellationToken &cancellation)
{
    return compute(meeting, [&cancellation] { return cancellation.isCancelled(); });
}

std::optional<Computed> compute(const Meeting &meeting, const std::function<bool()> &isCancelled)
{
    const QList<Utterance> lines = liveModels(meeting.utterances());
    if (isCancelled())
        return std::nullopt;
    QList<AttributionAudit::Sample<QUuid>> samples;
    samples.reserve(lines.size());
    for (const Utterance &line : lines) {
        if (isCancelled())
            return std::nullopt;
        const std::optional<Speaker> speaker = line.speaker();
        if (!speaker || !speaker->isLive())
            continue;
        const std::optional<QList<float>> embedding = line.embeddingVector();
        if (!embedding || embedding->isEmpty())
            continue;
        samples.append(AttributionAudit::Sample<QUuid>{line.id(), speaker->id(), *embedding});
    }
    if (isCancelled())
        return std::nullopt;

    const QList<AttributionAudit::Doubt<QUuid>> auditDoubts = AttributionAudit::doubts(samples);
    // Names as the page shows them: the owner reads "Я", never an empty stored name.
    QHash<QUuid, QString> names;
    QSet<QUuid> ownVoices;
    for (const Utterance &line : lines) {
        const std::optional<Speaker> speaker = line.speaker();
        if (!speaker || !speaker->isLive())
            continue;
        names.insert(speaker->id(), speaker->displayName());
        if (speaker->isLocalUser())
            ownVoices.insert(speaker->id());
    }
    Computed computed;
    for (const AttributionAudit::Doubt<QUuid> &doubt : auditDoubts) {
        if (computed.doubts.contains(doubt.utteranceID))
            continue;
        const auto name = names.constFind(doubt.suggested);
        if (name == names.constEnd())
            continue;
        computed.doubts.insert(doubt.utteranceID, DoubtInfo{*name, doubt.gap()});
    }
    computed.voiceOrder = AttributionAudit::suggestions(samples, ownVoices, voiceOrderLimit);
    computed.cards = buildReviewCards(meeting, lines, auditDoubts);
    return computed;
}

QList<ReviewCardModel> buildReviewCards(const Meeting &meeting, const QList<Utterance> &lines,
                                        const QList<AttributionAudit::Doubt<QUuid>> &doubts)
{
    QList<std::pair<QUuid, QUuid>> lineSpeakerPairs;
    for (const Utterance &line : lines) {
        const std::optional<Speaker> speaker = line.speaker();
        if (speaker && speaker->isLive())
            lineSpeakerPairs.append(std::pair(line.id(), speaker->id()));
    }
    const QHash<QUuid, QUuid> lineSpeaker = dictionaryKeepingFirst(lineSpeakerPairs);
    QList<RecognitionReview::Doubt> reviewDoubts;
    for (const AttributionAudit::Doubt<QUuid> &doubt : doubts) {
        const auto current = lineSpeaker.constFind(doubt.utteranceID);
        if (current != lineSpeaker.constEnd())
            reviewDoubts.append(RecognitionReview::Doubt{doubt.utteranceID, *current, doubt.suggested, doubt.gap()});
    }
    const QList<Speaker> speakers = meeting.speakers();
    ReviewDeck::LinesBySpeaker linesBySpeaker;
    for (const Utterance &line : lines) {
        const std::optional<Speaker> speaker = line.speaker();
        if (speaker && speaker->isLive())
            linesBySpeaker[speaker->id()].append(line);
    }
    QList<RecognitionReview::SpeakerMeta> metas;
    for (const Speaker &speaker : speakers)
        metas.append(ReviewDeck::makeSpeakerMeta(speaker, linesBySpeaker));
    const QList<RecognitionReview::Item> items = RecognitionReview::build(reviewDoubts, metas);
    if (items.isEmpty())
        return {};
    QList<std::pair<QUuid, Utterance>> linePairs;
    for (const Utterance &line : lines)
        linePairs.append(std::pair(line.id(), line));
    QList<std::pair<QUuid, Speaker>> speakerPairs;
    for (const Speaker &speaker : speakers)
        speakerPairs.append(std::pair(speaker.id(), speaker));
    const QHash<QUuid, Utterance> linesByID = dictionaryKeepingFirst(linePairs);
    const QHash<QUuid, Speaker> speakersByID = dictionaryKeepingFirst(speakerPairs);
    QList<ReviewCardModel> cards;
    for (const RecognitionReview::Item &item : items) {
        if (std::optional<ReviewCardModel> card = ReviewDeck::makeReviewCard(item, speakersByID, speakers, linesBySpeaker, linesByID))
            cards.append(std::move(*card));
    }
    return cards;
}

QList<SharedSuggestions::Suggestion> withoutDismissed(const QList<SharedSuggestions::Suggestion> &suggestions,
                                                      const QSet<QString> &dismissed)
{
    if (dismissed.isEmpty())
        return suggestions;
    QList<SharedSuggestions::Suggestion> kept;
    for (const SharedSuggestions::Suggestion &suggestion : suggestions) {
        if (!dismissed.contains(uuidText(suggestion.speakerID) + u'|' + uuidText(suggestion.recordID)))
            kept.append(suggestion);
    }
    return kept;
}

QSet<QString> dismissedKeys()
{
    const QStringList stored = AppSettings::store().stringList(SharedDirectorySettings::dismissedKey).value_or(QStringList());
    return QSet<QString>(stored.cbegin(), stored.cend());
}

} // namespace MeetingAudit

MeetingAuditBuilder::MeetingAuditBuilder(std::shared_ptr<ModelContainer> container)
    : ModelActor(std::move(container), u"sayloom.meeting-audit"_s)
{
}

std::optional<Meeting> MeetingAuditBuilder::meeting(ModelContext &context, const std::optional<PersistentIdentifier> &identifier,
                                                    const QUuid &meetingID)
{
    if (identifier) {
        try {
            return context.model<Meeting>(*identifier);
        } catch (const std::exception &) {
            // Fall through to the fetch by id.
        }
    }
    try {
        FetchDescriptor<Meeting> descriptor;
        descriptor.predicate = Predicate::equal(u"id"_s, Value(meetingID));
        descriptor.fetchLimit = 1;
        const QList<Meeting> found = context.fetch(descriptor);
        if (!found.isEmpty())
            return found.first();
    } catch (const std::exception &) {
    }
    return std::nullopt;
}

MeetingAuditResult MeetingAuditBuilder::buildNow(ModelContext &context, const std::optional<PersistentIdentifier> &identifier,
                                                 const QUuid &meetingID, const QList<SharedDirectory::ResolvedRecord> &records,
                                                 const QSet<QString> &dismissed, const CancellationToken &cancellation)
{
    if (cancellation.isCancelled())
        return {};
    const std::optional<Meeting> found = meeting(context, identifier, meetingID);
    if (!found)
        return {};
    std::optional<MeetingAudit::Computed> computed = MeetingAudit::compute(*found, cancellation);
    if (!computed || cancellation.isCancelled())
        return {};
    MeetingAuditResult result;
    result.doubts = std::move(computed->doubts);
    result.cards = std::move(computed->cards);
    result.voiceOrder = std::move(computed->voiceOrder);
    if (!records.isEmpty()) {
        const QList<SharedSuggestions::Query> queries = SharedSuggestions::queries(*found);
        const QList<SharedSuggestions::Suggestion> suggestions = MeetingAudit::withoutDismissed(
            SharedSuggestions::match(queries, records, SharedSuggestions::threshold, SharedSuggestions::margin), dismissed);
        for (const SharedSuggestions::Suggestion &suggestion : suggestions)
            result.directorySuggestions.insert(suggestion.speakerID, suggestion);
    }
    return result;
}

QCoro::Task<MeetingAuditResult> MeetingAuditBuilder::build(std::optional<PersistentIdentifier> identifier, QUuid meetingID,
                                                           QList<SharedDirectory::ResolvedRecord> records,
                                                           QSet<QString> dismissed, CancellationToken cancellation)
{
    if (cancellation.isCancelled())
        co_return MeetingAuditResult();
    try {
        // A named task: g++ 12 destroys the temporaries of an awaited expression twice.
        auto job = perform([identifier, meetingID, records = std::move(records), dismissed = std::move(dismissed),
                            cancellation](ModelContext &context) {
            return buildNow(context, identifier, meetingID, records, dismissed, cancellation);
        });
        MeetingAuditResult result = co_await job;
        co_return result;
    } catch (const std::exception &) {
        co_return MeetingAuditResult();
    }
}

} // namespace sayloom
