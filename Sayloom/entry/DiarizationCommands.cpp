#include "DiarizationCommands.h"

#include "CommandChain.h"
#include "CommandLineOutput.h"
#include "CommandRunStyles.h"
#include "TranscriptionCommands.h"

#include "diarization/DiarizationRouter.h"
#include "diarization/DiarizationService.h"
#include "diarization/OfflineDiarizationService.h"
#include "diarization/OverlapDeduplication.h"
#include "recognition/SpeakerClustering.h"
#include "recognition/SpeakerTurns.h"
#include "recognition/VoiceEmbedding.h"
#include "settings/AppSettings.h"
#include "speech/TranscriptionRouter.h"
#include "speech/TranscriptionService.h"

using namespace Qt::StringLiterals;

namespace sayloom {
namespace {

// The router of one command run, over services of its own. (Every awaited call below takes only
// named values: g++ 12 destroys temporaries of an awaited expression inside a try block twice.)
struct CommandRouter {
    DiarizationService pyannote;
    OfflineDiarizationService offline;
    DiarizationRouter router{pyannote, offline, AppSettings::nemotronModelFolder()};
    const DiarizerEngine engine = AppSettings::diarizerEngine();
    const DiarizationProgress ignore = [](const DiarizationUpdate &) {};
};

QString segmentLine(const TranscriptSegment &segment, const QString &label)
{
    return QString::asprintf("[%6.2f → %6.2f] ", segment.start, segment.end) + label + u": "_s + segment.text
           + u'\n';
}

QCoro::Task<> diarizeFile(QString file, QString language)
{
    try {
        writeStandardError(u"Транскрипция…\n"_s);
        QList<TranscriptSegment> segments;
        {
            TranscriptionService transcription;
            const std::optional<QString> chosen = language;
            const TranscriptionProgressHandler ignore = [](const TranscriptionUpdate &) {};
            segments = co_await transcription.transcribe(file, chosen, ignore);
        }
        CommandRouter diarization;
        writeStandardError(u"Диаризация…\n"_s);
        const DiarizationRouter::Outcome outcome =
            co_await diarization.router.diarize(file, false, diarization.engine, diarization.ignore);
        QString text = outcome.logLine() + u'\n';
        text += u"Найдено говорящих: "_s + QString::number(DiarizedSpans::speakerCount(outcome.spans)) + u'\n';
        for (const DiarizedSpan &span : outcome.spans)
            text += u"  span: Говорящий "_s + span.speakerId + QString::asprintf("  [%6.2f → %6.2f]\n", span.start, span.end);
        for (const TranscriptSegment &segment : segments) {
            const auto speaker = DiarizedSpans::dominantSpeaker(outcome.spans, segment.start, segment.end);
            text += segmentLine(segment, speaker ? u"Говорящий "_s + *speaker : u"—"_s);
        }
        writeStandardOutput(text);
    } catch (...) {
        writeStandardError(u"Diarization error: "_s + describeException(std::current_exception()) + u'\n');
        throw CommandExit{1};
    }
}

QCoro::Task<> turnsOfFile(QString file, QString language)
{
    try {
        TranscriptionRouter transcription;
        CommandRouter diarization;
        const bool parakeet = AppSettings::transcriptionEngine() == TranscriptionEngine::parakeet;
        const QString engineName = parakeet ? u"parakeet"_s : u"whisper"_s;
        writeStandardError(QString(u"Движок: "_s + engineName + u"\nДиаризация…\n"_s));
        const DiarizationRouter::Outcome outcome =
            co_await diarization.router.diarize(file, false, diarization.engine, diarization.ignore);
        writeStandardOutput(outcome.logLine() + u'\n');

        QList<SpeakerClustering::Span> clusteringSpans;
        for (const DiarizedSpan &span : outcome.spans)
            clusteringSpans.append({span.speakerId, span.end - span.start, span.embedding});
        const float threshold = outcome.engine == DiarizerEngine::nemotron ? 0.4f
                                : AppSettings::tighterClusterMerge()      ? 0.34f
                                                                           : 0.4f;
        std::optional<SpeakerClustering::MicroAbsorb> absorb;
        if (AppSettings::absorbMicroClusters())
            absorb = SpeakerClustering::MicroAbsorb::standard();
        const SpeakerClustering::Result clusters = SpeakerClustering::cluster(clusteringSpans, absorb, threshold);
        QList<SpeakerTurns::Span> relabelled;
        for (const DiarizedSpan &span : outcome.spans)
            relabelled.append({span.start, span.end, clusters.canonical.value(span.speakerId, span.speakerId)});
        const QList<SpeakerTurns::Turn> turns = SpeakerTurns::merge(relabelled, 2.0);
        writeStandardOutput(u"Кластеров: "_s + QString::number(clusters.canonicalSpeakers().size()) + u"  реплик: "_s
                            + QString::number(turns.size()) + u'\n');

        QList<SpeechTurn> speechTurns;
        for (const SpeakerTurns::Turn &turn : turns)
            speechTurns.append({turn.start, turn.end});
        const std::optional<QString> chosen = language;
        const FractionProgressHandler ignore = [](double) {};
        QList<QList<TranscriptSegment>> lists =
            co_await transcription.transcribeTurns(file, speechTurns, chosen, 0.1, ignore);
        QStringList diagnostics;
        if (AppSettings::dedupeOverlapTurns())
            lists = OverlapDeduplication::removeOverlapDuplicates(turns, lists, outcome.spans, diagnostics);
        for (const QString &line : diagnostics)
            writeStandardError(line + u'\n');
        QString text;
        for (qsizetype i = 0; i < turns.size() && i < lists.size(); ++i)
            for (const TranscriptSegment &segment : lists[i])
                text += segmentLine(segment, u"Говорящий "_s + turns[i].speakerId);
        writeStandardOutput(text);
    } catch (...) {
        writeStandardError(u"Turns error: "_s + describeException(std::current_exception()) + u'\n');
        throw CommandExit{1};
    }
}

QCoro::Task<> identifyVoices(QString first, QString second)
{
    std::optional<QList<float>> a, b;
    {
        DiarizationService service;
        writeStandardError(u"Извлечение эмбеддингов…\n"_s);
        a = co_await service.extractEmbedding(first);
        b = co_await service.extractEmbedding(second);
    }
    if (!a || !b) {
        writeStandardError(u"Не удалось извлечь эмбеддинги\n"_s);
        throw CommandExit{1};
    }
    const float threshold = 0.3f;
    const float distance = VoiceEmbedding::distance(*a, *b);
    writeStandardOutput(QString::asprintf("cosine distance: %.4f  (порог %.2f)\n", double(distance), double(threshold))
                        + (distance > threshold ? u"→ РАЗНЫЕ люди ✅\n"_s : u"→ ОДИН человек ✅\n"_s));
}

} // namespace

DiarizerChoice diarizerChoice(const ProgramArguments &arguments)
{
    if (!arguments.contains(u"--diarizer"))
        return DiarizerChoice::pyannote;
    const QString value = arguments.optionValue(u"--diarizer").value_or(QString());
    if (value == u"pyannote"_s)
        return DiarizerChoice::pyannote;
    if (value == u"nemotron"_s)
        return DiarizerChoice::nemotron;
    if (value == u"offline"_s)
        return DiarizerChoice::offline;
    writeStandardError(u"--diarizer: ожидается offline, nemotron или pyannote, получено «"_s + value + u"»\n"_s);
    throw CommandExit{2};
}

namespace {

int runTurns(const ProgramArguments &arguments)
{
    const QString file = commandFilePath(*arguments.optionValue(u"--turns"));
    const QString language = commandLanguage(whisperLanguageVariable);
    return runMainThreadTask([file, language] { return turnsOfFile(file, language); });
}

int runDiarize(const ProgramArguments &arguments)
{
    const QString file = commandFilePath(*arguments.optionValue(u"--diarize"));
    const QString language = commandLanguage(whisperLanguageVariable);
    return runMainThreadTask([file, language] { return diarizeFile(file, language); });
}

int runIdentify(const ProgramArguments &arguments)
{
    const QString first = commandFilePath(*arguments.positionalValue(u"--identify", 1));
    const QString second = commandFilePath(*arguments.positionalValue(u"--identify", 2));
    return runMainThreadTask([first, second] { return identifyVoices(first, second); });
}

} // namespace

void addDiarizationCommands(CommandChain &chain)
{
    chain.add({.position = {CommandStage::Chain, 11},
               .names = {u"--turns"_s},
               .synopsis = u"--turns <аудиофайл>"_s,
               .summary = u"разбить файл на реплики говорящих и расшифровать их"_s,
               .matches = Command::whenValues(u"--turns"_s, 1),
               .run = runTurns});
    chain.add({.position = {CommandStage::Chain, 12},
               .names = {u"--diarize"_s},
               .synopsis = u"--diarize <аудиофайл>"_s,
               .summary = u"расшифровать файл и подписать сегменты говорящими"_s,
               .matches = Command::whenValues(u"--diarize"_s, 1),
               .run = runDiarize});
    chain.add({.position = {CommandStage::Chain, 13},
               .names = {u"--identify"_s},
               .synopsis = u"--identify <файл A> <файл B>"_s,
               .summary = u"сравнить голоса двух файлов"_s,
               .matches = Command::whenValues(u"--identify"_s, 2),
               .run = runIdentify});
}

} // namespace sayloom
