#include "ASRBench.h"

#include "CommandChain.h"
#include "CommandLineOutput.h"
#include "CommandRunStyles.h"
#include "TranscriptionCommands.h"

#include "audio/AudioFileReader.h"
#include "audio/TrackProbe.h"
#include "diarization/DiarizationService.h"
#include "models/ASRModelTarget.h"
#include "models/BackgroundWork.h"
#include "recognition/SpeakerClustering.h"
#include "recognition/SpeakerTurns.h"
#include "settings/AppSettings.h"
#include "speech/ParakeetTranscriptionService.h"
#include "speech/TranscriptionRouter.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cmath>
#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace sayloom::ASRBench {

namespace {

void writeJson(const QJsonObject &object, const QString &path)
{
    // QJsonObject keeps its keys sorted, so every object is written in key order.
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Indented);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw SimpleError(u"Не удалось записать файл «"_s + path + u"»: "_s + file.errorString() + u'.');
}

[[noreturn]] void invalidTurns(const QString &path, const QString &what)
{
    throw SimpleError(u"Файл ходов «"_s + path + u"» не подходит: "_s + what + u'.');
}

QJsonValue required(const QJsonObject &object, const QString &key, const QString &path)
{
    const auto found = object.constFind(key);
    if (found == object.constEnd())
        invalidTurns(path, u"нет ключа «"_s + key + u"»"_s);
    return *found;
}

double number(const QJsonObject &object, const QString &key, const QString &path)
{
    const QJsonValue value = required(object, key, path);
    if (!value.isDouble())
        invalidTurns(path, u"«"_s + key + u"» не число"_s);
    return value.toDouble();
}

qint64 integer(const QJsonObject &object, const QString &key, const QString &path)
{
    const double value = number(object, key, path);
    if (!(std::trunc(value) == value) || std::fabs(value) > 9.0e15)
        invalidTurns(path, u"«"_s + key + u"» не целое число"_s);
    return qint64(value);
}

QString text(const QJsonObject &object, const QString &key, const QString &path)
{
    const QJsonValue value = required(object, key, path);
    if (!value.isString())
        invalidTurns(path, u"«"_s + key + u"» не строка"_s);
    return value.toString();
}

QJsonArray segmentsJson(const QList<SegmentRecord> &segments)
{
    QJsonArray array;
    for (const SegmentRecord &segment : segments)
        array.append(QJsonObject{{u"start"_s, segment.start}, {u"end"_s, segment.end}, {u"text"_s, segment.text}});
    return array;
}

QList<SegmentRecord> segmentRecords(const QList<TranscriptSegment> &segments)
{
    QList<SegmentRecord> records;
    for (const TranscriptSegment &segment : segments)
        records.append({segment.start, segment.end, segment.text});
    return records;
}

QString secondsText(double value)
{
    return QString::asprintf("%.1f", value);
}

} // namespace

// The error line of a failed command and its status: 4 for audio without speech, 1 otherwise.
int failure(const QString &command, const std::exception_ptr &error)
{
    writeStandardError(command + u": "_s + describeException(error) + u'\n');
    try {
        std::rethrow_exception(error);
    } catch (const BenchError &) {
        return 4;
    } catch (...) {
        return 1;
    }
}

namespace {

double peakResidentMB()
{
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0)
        return 0;
    return double(usage.ru_maxrss) / 1024.0;   // kibibytes on Linux
}

QString modelLabel(TranscriptionEngine engine)
{
    if (engine != TranscriptionEngine::parakeet)
        return AppSettings::whisperModel();
    const ParakeetModel used = ParakeetTranscriptionService::effectiveModel(
        AppSettings::parakeetModel(), [](ParakeetModel model) { return ASRModelTarget::parakeet(model).isInstalled(); });
    return used == ParakeetModel::ultra ? u"ultra"_s : u"v3"_s;
}

} // namespace

QCoro::Task<> requireSpeech(QString audioPath)
{
    const QFileInfo info(audioPath);
    if (!info.exists() || info.isDir())
        throw SimpleError(u"Аудиофайл «"_s + audioPath + u"» не найден."_s);
    auto job = [audioPath] { return TrackProbe::probe(audioPath); };
    const TrackProbe::Answer answer = co_await runInBackground(std::move(job));
    if (answer.isUnreadable())
        throw SimpleError(u"Аудиофайл «"_s + audioPath + u"» не читается ("_s + answer.reason + u")."_s);
    if (answer.kind == TrackProbe::Answer::Kind::silent)
        throw BenchError(audioPath);
}

void writeTurnsFile(const TurnsFile &file, const QString &path)
{
    QJsonArray turns;
    for (const TurnRecord &turn : file.turns)
        turns.append(QJsonObject{{u"index"_s, double(turn.index)},
                                 {u"start"_s, turn.start},
                                 {u"end"_s, turn.end},
                                 {u"speaker"_s, turn.speaker}});
    QJsonObject object{{u"audio"_s, file.audio},
                       {u"duration"_s, file.duration},
                       {u"clusters"_s, double(file.clusters)},
                       {u"turns"_s, turns}};
    if (file.sampleHash)
        object.insert(u"sampleHash"_s, *file.sampleHash);
    writeJson(object, path);
}

void writeRunFile(const RunFile &file, const QString &path)
{
    QJsonArray turns;
    for (const TurnResult &turn : file.turns)
        turns.append(QJsonObject{{u"index"_s, double(turn.index)},
                                 {u"start"_s, turn.start},
                                 {u"end"_s, turn.end},
                                 {u"speaker"_s, turn.speaker},
                                 {u"text"_s, turn.text},
                                 {u"segments"_s, segmentsJson(turn.segments)}});
    QJsonObject object{{u"audio"_s, file.audio},
                       {u"engine"_s, file.engine},
                       {u"model"_s, file.model},
                       {u"language"_s, file.language},
                       {u"mode"_s, file.mode},
                       {u"loadSeconds"_s, file.loadSeconds},
                       {u"transcribeSeconds"_s, file.transcribeSeconds},
                       {u"decodeSeconds"_s, file.decodeSeconds},
                       {u"audioSeconds"_s, file.audioSeconds},
                       {u"peakRSSMB"_s, file.peakRSSMB},
                       {u"turns"_s, turns}};
    if (file.sampleHash)
        object.insert(u"sampleHash"_s, *file.sampleHash);
    writeJson(object, path);
}

TurnsFile readTurnsFile(const QString &path)
{
    QFile input(path);
    if (!input.open(QIODevice::ReadOnly))
        throw SimpleError(u"Не удалось прочитать файл ходов «"_s + path + u"»: "_s + input.errorString() + u'.');
    QJsonParseError parse{};
    const QJsonDocument document = QJsonDocument::fromJson(input.readAll(), &parse);
    if (parse.error != QJsonParseError::NoError || !document.isObject())
        invalidTurns(path, u"это не объект JSON"_s);
    const QJsonObject object = document.object();
    TurnsFile file;
    file.audio = text(object, u"audio"_s, path);
    file.duration = number(object, u"duration"_s, path);
    file.clusters = integer(object, u"clusters"_s, path);
    if (const auto hash = object.constFind(u"sampleHash"_s); hash != object.constEnd()) {
        if (!hash->isString())
            invalidTurns(path, u"«sampleHash» не строка"_s);
        file.sampleHash = hash->toString();
    }
    const QJsonValue turns = required(object, u"turns"_s, path);
    if (!turns.isArray())
        invalidTurns(path, u"«turns» не массив"_s);
    for (const QJsonValue &value : turns.toArray()) {
        if (!value.isObject())
            invalidTurns(path, u"ход не объект"_s);
        const QJsonObject turn = value.toObject();
        file.turns.append({integer(turn, u"index"_s, path), number(turn, u"start"_s, path),
                           number(turn, u"end"_s, path), text(turn, u"speaker"_s, path)});
    }
    return file;
}

QString joinedText(const QList<SegmentRecord> &segments)
{
    QStringList texts;
    for (const SegmentRecord &segment : segments)
        texts.append(segment.text);
    QString joined = texts.join(u' ');
    auto horizontalSpace = [](QChar c) { return c.isSpace() && c != u'\n' && c != u'\r' && c != u'\v' && c != u'\f'
                                                 && c != QChar(0x2028) && c != QChar(0x2029) && c != QChar(0x85); };
    qsizetype first = 0;
    while (first < joined.size() && horizontalSpace(joined[first]))
        ++first;
    qsizetype last = joined.size();
    while (last > first && horizontalSpace(joined[last - 1]))
        --last;
    return joined.mid(first, last - first);
}

double realTimeFactor(double transcribeSeconds, double decodeSeconds, double audioSeconds)
{
    if (!(audioSeconds > 0))
        return 0;
    return std::max(transcribeSeconds - decodeSeconds, 0.0) / audioSeconds;
}

QCoro::Task<> makeTurns(QString audioPath, QString outputPath)
{
    co_await requireSpeech(audioPath);
    DiarizationService service;
    QElapsedTimer clock;
    clock.start();
    const DiarizationProgress ignore = [](const DiarizationUpdate &) {};
    const QList<DiarizedSpan> spans = co_await service.diarize(audioPath, false, ignore);

    QList<SpeakerClustering::Span> clusteringSpans;
    double duration = 0;
    for (const DiarizedSpan &span : spans) {
        clusteringSpans.append({span.speakerId, span.end - span.start, span.embedding});
        duration = std::max(duration, span.end);
    }
    const float threshold = AppSettings::tighterClusterMerge() ? 0.34f : 0.4f;
    std::optional<SpeakerClustering::MicroAbsorb> absorb;
    if (AppSettings::absorbMicroClusters())
        absorb = SpeakerClustering::MicroAbsorb::standard();
    const SpeakerClustering::Result clusters = SpeakerClustering::cluster(clusteringSpans, absorb, threshold);
    QList<SpeakerTurns::Span> relabelled;
    for (const DiarizedSpan &span : spans)
        relabelled.append({span.start, span.end, clusters.canonical.value(span.speakerId, span.speakerId)});
    const QList<SpeakerTurns::Turn> turns = SpeakerTurns::merge(relabelled, 2.0);

    TurnsFile file;
    file.audio = audioPath;
    file.duration = duration;
    file.clusters = clusters.canonicalSpeakers().size();
    for (qsizetype i = 0; i < turns.size(); ++i)
        file.turns.append({qint64(i), turns[i].start, turns[i].end, turns[i].speakerId});
    writeTurnsFile(file, outputPath);
    writeStandardError(QString::asprintf("turns: %d ходов, %d кластеров, ", int(file.turns.size()), int(file.clusters))
                       + secondsText(duration) + u" с аудио, диаризация "_s
                       + secondsText(double(clock.nsecsElapsed()) / 1e9) + u" с\n"_s);
}

QCoro::Task<> run(QString audioPath, std::optional<QString> turnsPath, QString outputPath)
{
    co_await requireSpeech(audioPath);
    RunFile file;
    file.audio = audioPath;
    file.language = AppSettings::language();
    const TranscriptionEngine engine = AppSettings::transcriptionEngine();
    file.engine = engine == TranscriptionEngine::parakeet ? u"parakeet"_s : u"whisper"_s;
    file.model = modelLabel(engine);

    TranscriptionRouter router;
    QElapsedTimer clock;
    clock.start();
    const TranscriptionProgressHandler quiet = [](const TranscriptionUpdate &) {};
    co_await router.prepare(quiet);
    file.loadSeconds = double(clock.nsecsElapsed()) / 1e9;
    writeStandardError(u"Движок "_s + file.engine + u'/' + file.model + u": модель загружена за "_s
                       + secondsText(file.loadSeconds) + u" с\n"_s);

    const qint64 decodeStart = clock.nsecsElapsed();
    auto decode = [audioPath] { return qint64(AudioFileReader::readMonoSamples(audioPath).size()); };
    const qint64 sampleCount = co_await runInBackground(std::move(decode));
    const qint64 transcribeStart = clock.nsecsElapsed();
    file.decodeSeconds = double(transcribeStart - decodeStart) / 1e9;

    auto printProgress = [](double fraction) {
        writeStandardError(u"\rРасшифровка "_s + QString::number(std::llround(fraction * 100.0)) + u"%   "_s);
    };
    const std::optional<QString> language;
    if (!turnsPath) {
        const TranscriptionProgressHandler progress = [printProgress](const TranscriptionUpdate &update) {
            if (const std::optional<double> fraction = update.progressFraction())
                printProgress(*fraction);
        };
        const QList<TranscriptSegment> segments = co_await router.transcribe(audioPath, language, progress);
        TurnResult whole;
        whole.end = double(sampleCount) / AudioFileReader::sampleRate;
        whole.speaker = u"whole"_s;
        whole.segments = segmentRecords(segments);
        whole.text = joinedText(whole.segments);
        file.turns.append(whole);
        file.audioSeconds = whole.end;
        file.mode = u"whole"_s;
    } else {
        const TurnsFile turns = readTurnsFile(*turnsPath);
        QList<SpeechTurn> speechTurns;
        for (const TurnRecord &turn : turns.turns) {
            file.audioSeconds += turn.end - turn.start;
            speechTurns.append({turn.start, turn.end});
        }
        const FractionProgressHandler progress = printProgress;
        const double padding = 0.1;
        const QList<QList<TranscriptSegment>> lists =
            co_await router.transcribeTurns(audioPath, speechTurns, language, padding, progress);
        for (qsizetype i = 0; i < turns.turns.size() && i < lists.size(); ++i) {
            const TurnRecord &turn = turns.turns[i];
            TurnResult result{turn.index, turn.start, turn.end, turn.speaker, QString(), segmentRecords(lists[i])};
            result.text = joinedText(result.segments);
            file.turns.append(result);
        }
        file.mode = u"turns"_s;
        file.sampleHash = turns.sampleHash;
    }
    file.transcribeSeconds = double(clock.nsecsElapsed() - transcribeStart) / 1e9;
    writeStandardError(u"\n"_s);
    file.peakRSSMB = peakResidentMB();
    writeRunFile(file, outputPath);
    writeStandardError(
        QString::asprintf("run: %d ходов, %.1f с аудио за %.1f с (декод %.1f с, RTF без декода %.3f), пик RSS %.0f МБ\n",
                          int(file.turns.size()), file.audioSeconds, file.transcribeSeconds, file.decodeSeconds,
                          realTimeFactor(file.transcribeSeconds, file.decodeSeconds, file.audioSeconds),
                          file.peakRSSMB));
}

} // namespace sayloom::ASRBench

namespace sayloom {

namespace {

// A bench body; its failure line and status as the bench gives them.
QCoro::Task<> benchTask(QString command, std::function<QCoro::Task<>()> body)
{
    std::exception_ptr failed;
    try {
        co_await body();
    } catch (...) {
        failed = std::current_exception();
    }
    if (failed)
        throw CommandExit{ASRBench::failure(command, failed)};
}

int runBench(const QString &command, const std::function<QCoro::Task<>()> &body)
{
    return runMainThreadTask([command, body] { return benchTask(command, body); });
}

int runTurnsBench(const ProgramArguments &arguments)
{
    if (!arguments.hasValues(u"--asr-bench-turns", 2)) {
        writeStandardError(u"Нужно: --asr-bench-turns <audio> <turns.json>\n"_s);
        return 2;
    }
    const QString audio = commandFilePath(*arguments.positionalValue(u"--asr-bench-turns", 1));
    const QString output = commandFilePath(*arguments.positionalValue(u"--asr-bench-turns", 2));
    return runBench(u"asr-bench-turns"_s, [audio, output] { return ASRBench::makeTurns(audio, output); });
}

int runRunBench(const ProgramArguments &arguments)
{
    if (!arguments.hasValues(u"--asr-bench-run", 3)) {
        writeStandardError(u"Нужно: --asr-bench-run <audio> <turns.json|-> <out.json>\n"_s);
        return 2;
    }
    const QString audio = commandFilePath(*arguments.positionalValue(u"--asr-bench-run", 1));
    const QString turnsArgument = *arguments.positionalValue(u"--asr-bench-run", 2);
    std::optional<QString> turns;
    if (turnsArgument != u"-"_s)
        turns = commandFilePath(turnsArgument);
    const QString output = commandFilePath(*arguments.positionalValue(u"--asr-bench-run", 3));
    return runBench(u"asr-bench-run"_s, [audio, turns, output] { return ASRBench::run(audio, turns, output); });
}

} // namespace

void addASRBenchCommands(CommandChain &chain)
{
    chain.add({.position = {CommandStage::Chain, 9},
               .names = {u"--asr-bench-turns"_s},
               .synopsis = u"--asr-bench-turns <аудио> <turns.json>"_s,
               .summary = u"разбить файл на ходы говорящих для сравнения распознавателей"_s,
               .matches = Command::whenPresent(u"--asr-bench-turns"_s),
               .run = runTurnsBench});
    chain.add({.position = {CommandStage::Chain, 10},
               .names = {u"--asr-bench-run"_s},
               .synopsis = u"--asr-bench-run <аудио> <turns.json|-> <out.json>"_s,
               .summary = u"расшифровать файл или его ходы и записать время и тексты"_s,
               .matches = Command::whenPresent(u"--asr-bench-run"_s),
               .run = runRunBench});
}

} // namespace sayloom
