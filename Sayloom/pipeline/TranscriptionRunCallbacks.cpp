#include "pipeline/TranscriptionRunCallbacks.h"

#include "appstate/AppState.h"
#include "roster/CallRosterHints.h"

#include <QCoreApplication>
#include <QMetaObject>

using namespace Qt::StringLiterals;

namespace sayloom::TranscriptionRunCallbacks {

namespace {

// Publishes on the main thread; nothing once the state is gone.
void post(QPointer<AppState> state, ProgressChannel channel, QString message, std::optional<double> fraction)
{
    QCoreApplication *application = QCoreApplication::instance();
    if (!application)
        return;
    QMetaObject::invokeMethod(
        application,
        [state, channel, message = std::move(message), fraction] {
            if (state)
                state->publishProgress(channel, message, fraction);
        },
        Qt::QueuedConnection);
}

} // namespace

TranscriptionProgressHandler ownerTrackProgress(QPointer<AppState> state, ProgressChannel channel)
{
    return [state, channel](const TranscriptionUpdate &update) {
        if (update.isLoadingModel())
            post(state, channel, u"Загрузка модели Whisper…"_s, std::nullopt);
        else if (update.isConverting())
            post(state, channel, u"Подготовка аудио (вы)…"_s, std::nullopt);
        else
            post(state, channel, u"Расшифровка: вы"_s, update.progressFraction());
    };
}

DiarizationProgress diarizationProgress(QPointer<AppState> state, ProgressChannel channel)
{
    return [state, channel](const DiarizationUpdate &update) {
        if (update.isLoadingModel())
            post(state, channel, u"Загрузка модели диаризации…"_s, std::nullopt);
        else
            post(state, channel, u"Определение говорящих…"_s, update.fraction());
    };
}

FractionProgressHandler otherSideProgress(QPointer<AppState> state, ProgressChannel channel)
{
    return [state, channel](double fraction) { post(state, channel, u"Расшифровка: собеседники"_s, fraction); };
}

MicEchoPass::Confirmation nearEchoTask(std::optional<QString> micPath, QString systemPath)
{
    return MicEchoPass::trackConfirmation(std::move(micPath), std::move(systemPath));
}

ShardVeto::ShardVeto(QMap<QString, QList<float>> centroids, QList<StoreLookups::KnownVoice> knownVoices,
                     bool useJudge, QMap<QString, RecognitionJudge::Stats> judgeStats)
    : m_centroids(std::move(centroids)), m_knownVoices(std::move(knownVoices)), m_useJudge(useJudge),
      m_judgeStats(std::move(judgeStats))
{
}

bool ShardVeto::operator()(const QString &label, const QString &callAppName)
{
    const auto centroid = m_centroids.constFind(label);
    if (centroid == m_centroids.cend())
        return false;
    std::optional<RecognitionJudge::Stats> stats;
    if (m_useJudge && m_judgeStats.contains(label))
        stats = m_judgeStats.value(label);
    const StoreLookups::EnrolledMatch answer = StoreLookups::matchEnrolled(*centroid, m_knownVoices, stats);
    const StoreLookups::EnrolledMatch::Matched *matched = answer.match();
    if (!matched)
        return false;
    const QString recognised = matched->speaker.name();
    if (CallRosterHints::namesMatch(recognised, callAppName))
        return false;
    m_refusals.append({label, callAppName, recognised});
    return true;
}

QList<Utterance> ownerUtterances(const QList<TranscriptSegment> &segments, const Speaker &owner)
{
    QList<Utterance> lines;
    lines.reserve(segments.size());
    for (const TranscriptSegment &segment : segments)
        lines.append(Utterance(QUuid::createUuid(), segment.start, segment.end, segment.text, std::nullopt, owner));
    return lines;
}

QList<QString> renameLabels(const QList<QString> &labels, const QMap<QString, QString> &renames)
{
    QList<QString> renamed;
    renamed.reserve(labels.size());
    for (const QString &label : labels)
        renamed.append(renames.value(label, label));
    return renamed;
}

QList<DiarizedSpan> spansWithoutEmbedding(const QList<DiarizedSpan> &spans)
{
    QList<DiarizedSpan> empty;
    for (const DiarizedSpan &span : spans)
        if (span.embedding.isEmpty())
            empty.append(span);
    return empty;
}

} // namespace sayloom::TranscriptionRunCallbacks
