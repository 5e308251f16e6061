#include "pipeline/OtherSideLines.h"

#include "appstate/AppState.h"
#include "diarization/DiarizationService.h"
#include "diarization/OverlapDeduplication.h"
#include "echo/MicEchoPass.h"
#include "echo/OverlapDedup.h"
#include "health/PipelineDiagnostics.h"
#include "pipeline/MixedTurnSplit.h"
#include "pipeline/TranscriptionRunCallbacks.h"
#include "pipeline/TranscriptionRunFinish.h"
#include "pipeline/TranscriptionRunUtilities.h"
#include "pipeline/VoiceHooks.h"
#include "recognition/VoiceEmbedding.h"
#include "settings/AppSettings.h"
#include "speech/TranscriptionRouter.h"

#include <QHash>

using namespace Qt::StringLiterals;

namespace sayloom::OtherSideLines {

namespace {

constexpr double turnPadding = 0.1;

std::optional<QByteArray> embeddingBytes(const std::optional<QList<float>> &embedding)
{
    if (!embedding || embedding->isEmpty())
        return std::nullopt;
    return VoiceEmbedding::data(*embedding);
}

// The diarization command's turns go through the same de-duplication, each turn a list of its own.
const bool overlapHookInstalled = [] {
    OverlapDeduplication::install([](const QList<SpeakerTurns::Turn> &turns,
                                     const QList<QList<TranscriptSegment>> &segments, const QList<DiarizedSpan> &spans,
                                     QStringList &diagnostics) {
        QList<QString> labels;
        for (const SpeakerTurns::Turn &turn : turns)
            labels.append(turn.speakerId);
        Deduplicated deduplicated = dedupeOverlaps(labels, segments, spans);
        diagnostics.append(deduplicated.log);
        // Turns beyond the labels (none in practice) keep their lists.
        for (qsizetype i = deduplicated.lines.size(); i < segments.size(); ++i)
            deduplicated.lines.append(segments[i]);
        return deduplicated.lines;
    });
    return true;
}();

// The speaker-embedding model the mixed-turn split samples lines with; made on first use and kept
// for the process (its worker must outlive every run that awaits it).
DiarizationService &embeddingService()
{
    static DiarizationService *service = new DiarizationService();
    return *service;
}

} // namespace

VoiceLists voiceLists(const QList<SpeakerTurns::Turn> &turns, const QList<QList<TranscriptSegment>> &turnSegments)
{
    VoiceLists voices;
    QHash<QString, qsizetype> position;
    for (qsizetype i = 0; i < turns.size(); ++i) {
        const QString &label = turns[i].speakerId;
        auto found = position.constFind(label);
        if (found == position.constEnd()) {
            found = position.insert(label, voices.labels.size());
            voices.labels.append(label);
            voices.lines.append(QList<TranscriptSegment>());
        }
        if (i < turnSegments.size())
            voices.lines[*found].append(turnSegments[i]);
    }
    return voices;
}

std::optional<QList<float>> spanEmbedding(const QList<DiarizedSpan> &spans, double start, double end)
{
    QList<double> sum;
    double weight = 0;
    for (const DiarizedSpan &span : spans) {
        const double overlap = std::min(end, span.end) - std::max(start, span.start);
        if (!(overlap > 0) || span.embedding.isEmpty())
            continue;
        if (sum.isEmpty())
            sum.fill(0.0, span.embedding.size());
        if (span.embedding.size() != sum.size())
            continue;
        for (qsizetype i = 0; i < sum.size(); ++i)
            sum[i] += double(span.embedding[i]) * overlap;
        weight += overlap;
    }
    if (!(weight > 0))
        return std::nullopt;
    QList<float> mean;
    mean.reserve(sum.size());
    for (double value : std::as_const(sum))
        mean.append(float(value / weight));
    return mean;
}

QList<DiarizedSpan> spansExcludingVoices(const QList<DiarizedSpan> &spans, const QList<QString> &labels,
                                         const QSet<QString> &excluded)
{
    if (excluded.isEmpty())
        return spans;
    QList<DiarizedSpan> kept;
    for (qsizetype i = 0; i < spans.size(); ++i)
        if (i >= labels.size() || !excluded.contains(labels[i]))
            kept.append(spans[i]);
    return kept;
}

Deduplicated dedupeOverlaps(const QList<QString> &labels, const QList<QList<TranscriptSegment>> &lines,
                            const QList<DiarizedSpan> &spans)
{
    QList<OverlapDedup::Line> input;
    QList<std::pair<qsizetype, qsizetype>> positions;
    const qsizetype voices = std::min(labels.size(), lines.size());
    for (qsizetype voice = 0; voice < voices; ++voice) {
        for (qsizetype line = 0; line < lines[voice].size(); ++line) {
            const TranscriptSegment &segment = lines[voice][line];
            input.append({segment, labels[voice], spanEmbedding(spans, segment.start, segment.end)});
            positions.append({voice, line});
        }
    }
    const OverlapDedup::Result result = OverlapDedup::run(input, OverlapDedup::Params{});
    if (result.removals.isEmpty())
        return {lines, {}};

    QList<QList<std::optional<TranscriptSegment>>> placed;
    for (const QList<TranscriptSegment> &voice : lines) {
        QList<std::optional<TranscriptSegment>> copy;
        for (const TranscriptSegment &segment : voice)
            copy.append(segment);
        placed.append(copy);
    }
    for (qsizetype i = 0; i < result.segments.size() && i < positions.size(); ++i)
        placed[positions[i].first][positions[i].second] = result.segments[i];
    Deduplicated deduplicated;
    for (const auto &voice : std::as_const(placed)) {
        QList<TranscriptSegment> remaining;
        for (const std::optional<TranscriptSegment> &segment : voice)
            if (segment)
                remaining.append(*segment);
        deduplicated.lines.append(remaining);
    }

    qsizetype dropped = 0;
    for (const OverlapDedup::Removal &removal : result.removals)
        if (removal.dropped)
            ++dropped;
    deduplicated.log.append(u"Двойная расшифровка перекрытий: "_s + QString::number(result.removals.size())
                            + u" дубл., удалено реплик "_s + QString::number(dropped) + u", укорочено "_s
                            + QString::number(result.removals.size() - dropped));
    for (const OverlapDedup::Removal &removal : result.removals) {
        const OverlapDedup::Line &removed = input.at(removal.removed);
        const OverlapDedup::Line &kept = input.at(removal.kept);
        const qint64 whole = qint64(removed.segment.start);
        const QString action = removal.dropped ? u"убрано"_s
                                               : u"вырезано "_s + QString::number(removal.removedWords) + u" сл."_s;
        deduplicated.log.append(QString::asprintf("  %02lld:%02lld «", whole / 60, whole % 60)
                                + removed.segment.text.left(60) + u"» → оставлено у голоса "_s + kept.speaker + u", "_s
                                + action + u" у голоса "_s + removed.speaker + u" ("_s
                                + (removal.basis == OverlapDedup::Basis::voice ? u"по голосу"_s : u"короче"_s) + u')');
    }
    return deduplicated;
}

QList<QList<TranscriptSegment>> runOverlapDedup(const QList<QString> &labels,
                                                const QList<QList<TranscriptSegment>> &lines,
                                                const QList<DiarizedSpan> &spans, PipelineDiagnostics &diagnostics)
{
    Deduplicated deduplicated = dedupeOverlaps(labels, lines, spans);
    for (const QString &line : std::as_const(deduplicated.log))
        diagnostics.log(line);
    return deduplicated.lines;
}

QList<VoiceLine> buildLines(const VoiceLists &voices, const QList<DiarizedSpan> &spans, const VoiceHooks &hooks)
{
    QList<VoiceLine> lines;
    for (qsizetype voice = 0; voice < voices.labels.size() && voice < voices.lines.size(); ++voice) {
        const QList<TranscriptSegment> &segments = voices.lines[voice];
        if (segments.isEmpty())
            continue;
        const QString &label = voices.labels[voice];
        const PlannedVoice planned = hooks.plan(label);
        for (const TranscriptSegment &segment : segments) {
            Utterance utterance(QUuid::createUuid(), segment.start, segment.end, segment.text, std::nullopt,
                                std::nullopt, planned.lineDistance(),
                                embeddingBytes(spanEmbedding(spans, segment.start, segment.end)));
            lines.append({utterance, label});
        }
    }
    return lines;
}

void nameLines(const QList<VoiceLine> &lines, const VoiceHooks &hooks)
{
    hooks.flushDecisions();
    for (const VoiceLine &line : lines) {
        const auto [speaker, distance] = hooks.speaker(line.label);
        Utterance utterance = line.utterance;
        utterance.setSpeaker(speaker);
        utterance.setRecognitionDistance(distance);
    }
}

void takeEchoPassAnswer(const MicEchoPass::Outcome &answer, TranscriptionRunState &state)
{
    if (answer.report)
        state.diagnostics.log(*answer.report);
    state.micSegments = answer.segments;
    state.micGate.reset();
    if (answer.micChanged) {
        QList<MicEchoGate::Interval> speech;
        for (const TranscriptSegment &segment : answer.segments)
            speech.append({segment.start, segment.end});
        state.micGate = MicEchoGate::fromSpeech(speech);
    }
}

QCoro::Task<bool> transcribeOtherSide(TranscriptionRunContext &run)
{
    TranscriptionRunState &state = run.run;
    VoiceGroups &voices = *state.voices;
    const VoiceHooks &hooks = voices.hooks;
    const TranscriptionRunInput &input = run.input;
    auto gone = [&] {
        return TranscriptionRunUtilities::meetingWasDeleted(run.meeting.id(), run.context, input.channel);
    };

    // The turns, one recogniser call for all of them.
    const Date turnsStart = Date::now();
    if (run.weakState)
        run.weakState->publishProgress(input.channel, u"Расшифровка: собеседники"_s);
    QList<SpeechTurn> turns;
    for (const SpeakerTurns::Turn &turn : std::as_const(voices.turns))
        turns.append({turn.start, turn.end});
    const QString systemPath = *input.systemURL;
    const FractionProgressHandler progress =
        TranscriptionRunCallbacks::otherSideProgress(run.weakState, input.channel);
    // Only named values go into an awaited call (g++ 12 destroys a temporary argument twice).
    const std::optional<QString> language;
    const double padding = turnPadding;
    const CancellationToken token = input.cancellation;
    const QList<QList<TranscriptSegment>> turnSegments =
        co_await run.state.transcriber().transcribeTurns(systemPath, turns, language, padding, progress, token);
    if (gone())
        co_return false;
    input.cancellation.throwIfCancelled();
    state.diagnostics.log(u"Расшифровка ходов собеседников: за "_s + PipelineDiagnostics::elapsed(turnsStart));

    // The other side's echo in the owner's transcript.
    if (!state.micSegments.isEmpty()) {
        QList<TranscriptSegment> others;
        for (const QList<TranscriptSegment> &segments : turnSegments)
            others.append(segments);
        const QList<TranscriptSegment> owner = state.micSegments;
        const bool enabled = AppSettings::removeMicEcho();
        const MicEchoPass::Confirmation confirm = TranscriptionRunCallbacks::nearEchoTask(input.micURL, systemPath);
        const MicEchoPass::Outcome answer = co_await MicEchoPass::run(owner, others, enabled, confirm);
        if (gone())
            co_return false;
        takeEchoPassAnswer(answer, state);
    }

    // Spans of merged shards lend no embeddings.
    QSet<QString> shards;
    for (auto merge = voices.shardMerges.cbegin(); merge != voices.shardMerges.cend(); ++merge)
        shards.insert(merge.key());
    const QList<DiarizedSpan> spans = spansExcludingVoices(state.spans, voices.resplit.canonical, shards);

    VoiceLists lists = voiceLists(voices.turns, turnSegments);
    if (AppSettings::dedupeOverlapTurns())
        lists.lines = runOverlapDedup(lists.labels, lists.lines, spans, state.diagnostics);

    QList<VoiceLine> lines = buildLines(lists, spans, hooks);

    // Hosts that absorbed a call-app shard, for the journal.
    QSet<QString> withLines;
    for (const VoiceLine &line : std::as_const(lines))
        withLines.insert(line.label);
    for (auto merge = voices.shardMerges.cbegin(); merge != voices.shardMerges.cend(); ++merge) {
        if (!withLines.contains(merge.value()))
            continue;
        TalkHintJournal::VoiceDecision absorbed;
        absorbed.verdict = u"talkAbsorbed"_s;
        const CallRosterHints::Evidence evidence = voices.shardEvidence.value(merge.key());
        if (!evidence.names.isEmpty())
            absorbed.candidate = evidence.names.first().name;
        hooks.deferDecision(absorbed, merge.value());
    }

    const bool split = AppSettings::splitMixedTurns();
    const bool relabel = AppSettings::relabelWholeTurns();
    if (split || relabel) {
        const MixedTurnSplit::EmbeddingService embed =
            [systemPath](QList<std::pair<double, double>> ranges) -> QCoro::Task<QList<std::optional<QList<float>>>> {
            co_return co_await embeddingService().extractEmbeddings(systemPath, ranges);
        };
        const QList<VoiceLine> built = lines;
        const QMap<QString, QList<float>> centroids = hooks.input->voices;
        lines = co_await MixedTurnSplit::run(built, centroids, split, relabel, hooks, embed, state.diagnostics);
    }

    // Naming.
    if (gone())
        co_return false;
    nameLines(lines, hooks);
    for (const VoiceLine &line : std::as_const(lines))
        state.lines.append(line.utterance);
    co_return true;
}

} // namespace sayloom::OtherSideLines
