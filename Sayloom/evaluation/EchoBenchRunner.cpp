#include "evaluation/EchoBenchRunner.h"

#include "audio/AudioFileReader.h"
#include "audio/TrackProbe.h"
#include "echo/EchoDedup.h"
#include "echo/MicEchoPass.h"
#include "entry/CommandLineOutput.h"
#include "evaluation/EvaluationFiles.h"
#include "evaluation/JsonLineWriter.h"
#include "foundation/UnicodeText.h"
#include "models/BackgroundWork.h"
#include "settings/AppSettings.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>

using namespace Qt::StringLiterals;
using json = nlohmann::json;

namespace sayloom::EchoBenchRunner {

namespace {

constexpr qint64 minimumPairSamples = 16000;
constexpr qsizetype wavHeaderSize = 58;
const QString headphonesLabel = u"в наушниках"_s;

void putTag(QByteArray &out, const char *tag)
{
    out.append(tag, 4);
}

void putU32(QByteArray &out, quint32 value)
{
    const char bytes[4] = {char(value & 0xff), char((value >> 8) & 0xff), char((value >> 16) & 0xff),
                           char((value >> 24) & 0xff)};
    out.append(bytes, 4);
}

void putU16(QByteArray &out, quint16 value)
{
    const char bytes[2] = {char(value & 0xff), char((value >> 8) & 0xff)};
    out.append(bytes, 2);
}

quint32 u32At(const QByteArray &bytes, qsizetype at)
{
    quint32 value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | quint8(bytes[at + i]);
    return value;
}

quint16 u16At(const QByteArray &bytes, qsizetype at)
{
    return quint16(quint8(bytes[at]) | (quint8(bytes[at + 1]) << 8));
}

QString pad(const QString &label, qsizetype width)
{
    QString text = leadingGraphemes(label, width);
    const qsizetype count = graphemeCount(text);
    if (count < width)
        text += QString(width - count, u' ');
    return text;
}

// Why a meeting's tracks give nothing to measure: the first unreadable or silent one, in the
// order microphone, system; none when both carry sound. Plain code: run on a thread of the pool.
std::optional<QString> skipReason(const QString &micTrack, const QString &systemTrack)
{
    const TrackProbe::Answer mic = TrackProbe::probe(micTrack);
    if (mic.isUnreadable())
        return u"дорожка не читается ("_s + mic.reason + u")"_s;
    if (mic.kind == TrackProbe::Answer::Kind::silent)
        return u"в микрофоне нет речи"_s;
    const TrackProbe::Answer system = TrackProbe::probe(systemTrack);
    if (system.isUnreadable())
        return u"дорожка не читается ("_s + system.reason + u")"_s;
    if (system.kind == TrackProbe::Answer::Kind::silent)
        return u"в системной дорожке нет речи"_s;
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> probeTracks(QString micTrack, QString systemTrack)
{
    QCoro::Task<std::optional<QString>> probing =
        runInBackground([micTrack, systemTrack] { return skipReason(micTrack, systemTrack); });
    std::optional<QString> reason = co_await std::move(probing);
    co_return reason;
}

// Both tracks from a thread of the pool.
QCoro::Task<std::pair<std::vector<float>, std::vector<float>>> loadPair(QString mic, QString system, double seconds,
                                                                        QString name)
{
    QCoro::Task<std::pair<std::vector<float>, std::vector<float>>> loading =
        runInBackground([mic, system, seconds, name] { return loadTrackPair(mic, system, seconds, name); });
    std::pair<std::vector<float>, std::vector<float>> pair = co_await std::move(loading);
    co_return pair;
}

} // namespace

Printers Printers::standard()
{
    return {writeStandardError, writeStandardOutput};
}

EchoBenchError EchoBenchError::tooShort(const QString &folderName)
{
    return EchoBenchError(u"tooShort(\""_s + folderName + u"\")"_s);
}

Engine engineOf(const TranscriptionRouter::Configuration &configuration)
{
    const TranscriptionEngine engine =
        configuration.engineChoice ? configuration.engineChoice() : AppSettings::transcriptionEngine();
    if (engine == TranscriptionEngine::parakeet)
        return {u"parakeet"_s, rawValue(AppSettings::parakeetModel())};
    return {u"whisper"_s, AppSettings::whisperModel()};
}

QString engineFolderName(const Engine &engine, double maxSeconds)
{
    // The model name becomes one safe path component.
    QString model = engine.model;
    for (QChar &c : model)
        if (!c.isLetterOrNumber() && c != u'.' && c != u'-' && c != u'_')
            c = u'_';
    return engine.word + u'-' + (model.isEmpty() ? u"default"_s : model) + u'-'
           + QString::number(qint64(std::trunc(maxSeconds))) + u's';
}

QString meetingCacheName(const QString &meetingFolder)
{
    const QFileInfo info(meetingFolder);
    QString canonical = info.canonicalFilePath();
    if (canonical.isEmpty())
        canonical = QDir::cleanPath(info.absoluteFilePath());
    const QByteArray hash = QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex();
    QString name = QFileInfo(QDir::cleanPath(canonical)).fileName();
    if (name.isEmpty())
        name = u"meeting"_s;
    return name + u'-' + QString::fromLatin1(hash.left(8));
}

std::optional<QList<TranscriptSegment>> decodeTranscript(const QByteArray &bytes)
{
    const json document = json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (document.is_discarded() || !document.is_array())
        return std::nullopt;
    QList<TranscriptSegment> segments;
    for (const json &item : document) {
        if (!item.is_object())
            return std::nullopt;
        const auto start = item.find("start");
        const auto end = item.find("end");
        const auto text = item.find("text");
        if (start == item.end() || end == item.end() || text == item.end() || !start->is_number()
            || !end->is_number() || !text->is_string())
            return std::nullopt;
        segments.append({start->get<double>(), end->get<double>(), QString::fromStdString(text->get<std::string>())});
    }
    return segments;
}

QByteArray encodeTranscript(const QList<TranscriptSegment> &segments)
{
    JsonLineWriter out;
    out.beginArray();
    for (const TranscriptSegment &segment : segments) {
        out.beginObject();
        out.key(u"start"_s).value(segment.start);
        out.key(u"end"_s).value(segment.end);
        out.key(u"text"_s).value(segment.text);
        out.endObject();
    }
    out.endArray();
    if (!out.isValid())
        throw SimpleError(u"Расшифровку не записать: в ней время, которое не конечно."_s);
    return out.bytes();
}

namespace {

std::optional<QList<TranscriptSegment>> cachedTranscript(const QString &cacheFile)
{
    if (const std::optional<QByteArray> bytes = EvaluationFiles::readWhole(cacheFile))
        return decodeTranscript(*bytes);
    return std::nullopt;
}

} // namespace

QCoro::Task<QList<TranscriptSegment>> transcribeCached(QString audioFile, QString cacheFile,
                                                       TranscriptionRouter &router, Printers printers)
{
    const std::optional<QList<TranscriptSegment>> cached = cachedTranscript(cacheFile);
    if (cached)
        co_return *cached;
    QElapsedTimer clock;
    clock.start();
    QCoro::Task<QList<TranscriptSegment>> transcribing = router.transcribe(audioFile);
    const QList<TranscriptSegment> segments = co_await std::move(transcribing);
    printers.error(u"    ASR "_s + QFileInfo(audioFile).fileName()
                       + QString::asprintf(": %lld сегм. за %.0f с\n", static_cast<long long>(segments.size()),
                                           double(clock.elapsed()) / 1000.0));
    EvaluationFiles::writeAtomically(cacheFile, encodeTranscript(segments));
    co_return segments;
}

std::pair<std::vector<float>, std::vector<float>> loadTrackPair(const QString &micTrack, const QString &systemTrack,
                                                                double maxSeconds, const QString &folderName)
{
    std::vector<float> mic = AudioFileReader::readMonoSamples(micTrack, 0.0, maxSeconds);
    std::vector<float> system = AudioFileReader::readMonoSamples(systemTrack, 0.0, maxSeconds);
    const size_t n = std::min(mic.size(), system.size());
    if (qint64(n) < minimumPairSamples)
        throw EchoBenchError::tooShort(folderName);
    mic.resize(n);
    system.resize(n);
    return {std::move(mic), std::move(system)};
}

QByteArray wavBytes(const std::vector<float> &samples)
{
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "WAV samples are little-endian");
    const quint64 dataBytes = quint64(samples.size()) * sizeof(float);
    if (dataBytes > 0xffffffffull - wavHeaderSize)
        throw SimpleError(u"Слишком длинная запись для WAV-файла."_s);
    QByteArray out;
    out.reserve(wavHeaderSize + qsizetype(dataBytes));
    putTag(out, "RIFF");
    putU32(out, quint32(wavHeaderSize - 8 + dataBytes));
    putTag(out, "WAVE");
    putTag(out, "fmt ");
    putU32(out, 18);
    putU16(out, 3);                       // IEEE float
    putU16(out, 1);                       // one channel
    putU32(out, EchoSimulator::sampleRate);
    putU32(out, EchoSimulator::sampleRate * 4);
    putU16(out, 4);                       // bytes per frame
    putU16(out, 32);
    putU16(out, 0);                       // no extension
    putTag(out, "fact");
    putU32(out, 4);
    putU32(out, quint32(samples.size()));
    putTag(out, "data");
    putU32(out, quint32(dataBytes));
    out.append(reinterpret_cast<const char *>(samples.data()), qsizetype(dataBytes));
    return out;
}

void writeWAV(const std::vector<float> &samples, const QString &file)
{
    EvaluationFiles::writeAtomically(file, wavBytes(samples));
}

std::optional<qint64> wavFrameCount(const QString &file)
{
    QFile wav(file);
    if (!wav.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray header = wav.read(wavHeaderSize);
    if (header.size() != wavHeaderSize || !header.startsWith("RIFF") || header.mid(8, 8) != "WAVEfmt "
        || u32At(header, 16) != 18 || u16At(header, 20) != 3 || u16At(header, 22) != 1
        || u32At(header, 24) != quint32(EchoSimulator::sampleRate) || u16At(header, 34) != 32
        || header.mid(38, 4) != "fact" || header.mid(50, 4) != "data")
        return std::nullopt;
    const quint32 dataBytes = u32At(header, 54);
    if (dataBytes % 4 != 0 || wav.size() != wavHeaderSize + qint64(dataBytes) || u32At(header, 46) != dataBytes / 4)
        return std::nullopt;
    return qint64(dataBytes / 4);
}

QList<EchoSimulator::Config> scenarioGrid(const QList<double> &levels, const QList<double> &delays)
{
    QList<EchoSimulator::Config> configs;
    for (double level : levels)
        for (double delay : delays)
            configs.append({level, delay, 0.35, 250, 1.5});
    return configs;
}

std::optional<QString> gridProblem(const QList<EchoSimulator::Config> &configs)
{
    for (qsizetype i = 0; i < configs.size(); ++i) {
        if (!configs[i].isValid())
            return QString::asprintf("Сценарий %g дБ / %g мс невозможен: уровень и задержка должны быть конечными "
                                     "числами, а задержка — помещаться в отсчёты.",
                                     configs[i].levelDB, configs[i].delayMs);
        for (qsizetype j = 0; j < i; ++j)
            if (configs[j].scenarioName() == configs[i].scenarioName() && !(configs[j] == configs[i]))
                return QString::asprintf("Сценарии %g дБ / %g мс и %g дБ / %g мс получают одно имя ", configs[j].levelDB,
                                         configs[j].delayMs, configs[i].levelDB, configs[i].delayMs)
                       + configs[i].scenarioName() + u" и смешали бы звук и результаты; уточните значения."_s;
    }
    return std::nullopt;
}

void Totals::add(const QString &label, const EchoMetrics::Score &plain, const EchoMetrics::Score &cleaned,
                 const EchoMetrics::Score &production)
{
    std::array<EchoMetrics::Score, 3> &entry = scores[label];
    entry[0] += plain;
    entry[1] += cleaned;
    entry[2] += production;
}

QString Totals::text(const QList<EchoSimulator::Config> &configs) const
{
    QString out = u"\nИТОГО по "_s + QString::number(meetings) + u" встречам (слов владельца "_s
                  + QString::number(ownerWords) + u", собеседников "_s + QString::number(otherWords) + u")\n"_s;
    out += u"сценарий     | БЕЗ чистки: владелец  дублей/100 (точн.+искаж.) | С чисткой: владелец  дублей/100 "
           u"(точн.+искаж.) | ПРОД (окна + звук): владелец  дублей/100\n"_s;
    QStringList order{headphonesLabel};
    for (const EchoSimulator::Config &config : configs)
        order.append(config.label());
    for (const QString &label : order) {
        const auto found = scores.constFind(label);
        if (found == scores.cend())
            continue;
        const std::array<EchoMetrics::Score, 3> &s = *found;
        out += pad(label, 12)
               + QString::asprintf(" | %6.1f%%  %6.1f (%.1f+%.1f)                  | %6.1f%%  %6.1f (%.1f+%.1f)",
                                   s[0].ownerKeptPercent(), s[0].extraPer100(), s[0].exactPer100(),
                                   s[0].distortedPer100(), s[1].ownerKeptPercent(), s[1].extraPer100(),
                                   s[1].exactPer100(), s[1].distortedPer100())
               + QString::asprintf("  | %6.1f%%  %6.1f\n", s[2].ownerKeptPercent(), s[2].extraPer100());
    }
    return out;
}

// Every awaited task here is made in a statement of its own and then awaited by name. GCC 12
// mishandles the temporaries of a full-expression that holds `co_await` (argument copies of a
// coroutine called in it): in this runner that corrupted the heap after a few meetings.
QCoro::Task<> run(Options options, TranscriptionRouter::Configuration configuration, Printers printers)
{
    const Engine engine = engineOf(configuration);
    TranscriptionRouter router(std::move(configuration));
    const QString engineFolder = QDir(options.cache).filePath(engineFolderName(engine, options.maxSeconds));
    printers.error(u"Движок: "_s + engine.word + u"; кэш: "_s + engineFolder + u'\n');

    Totals totals;
    for (const QString &entry : options.folders) {
        const QDir folder(entry);
        const QString name = QFileInfo(QDir::cleanPath(folder.absolutePath())).fileName();
        const QString cache = QDir(engineFolder).filePath(meetingCacheName(folder.absolutePath()));
        EvaluationFiles::makePrivateFolder(cache);

        std::optional<QString> micTrack;
        if (QFileInfo(folder.filePath(u"mic.m4a"_s)).isFile())
            micTrack = folder.filePath(u"mic.m4a"_s);
        else if (QFileInfo(folder.filePath(u"mic.caf"_s)).isFile())
            micTrack = folder.filePath(u"mic.caf"_s);
        const QString systemTrack = folder.filePath(u"system.m4a"_s);
        if (!micTrack || !QFileInfo(systemTrack).isFile()) {
            printers.error(u"— "_s + name + u": нет обеих дорожек, пропуск\n"_s);
            continue;
        }
        QCoro::Task<std::optional<QString>> probing = probeTracks(*micTrack, systemTrack);
        const std::optional<QString> skip = co_await std::move(probing);
        if (skip) {
            printers.error(u"— "_s + name + u": "_s + *skip + u", пропуск\n"_s);
            continue;
        }
        printers.error(u"— "_s + name + u'\n');

        const QString micWav = QDir(cache).filePath(u"mic.wav"_s);
        const QString systemWav = QDir(cache).filePath(u"system.wav"_s);
        std::optional<std::pair<std::vector<float>, std::vector<float>>> samples;
        std::optional<qint64> pairLength;
        const std::optional<qint64> micFrames = wavFrameCount(micWav);
        if (micFrames && *micFrames >= minimumPairSamples && wavFrameCount(systemWav) == micFrames) {
            pairLength = micFrames;
        } else {
            QCoro::Task<std::pair<std::vector<float>, std::vector<float>>> loading =
                loadPair(*micTrack, systemTrack, options.maxSeconds, name);
            samples = co_await std::move(loading);
            writeWAV(samples->first, micWav);
            writeWAV(samples->second, systemWav);
            pairLength = qint64(samples->first.size());
        }

        const QString goldCache = QDir(cache).filePath(u"gold.json"_s);
        const QString systemCache = QDir(cache).filePath(u"system.json"_s);
        QCoro::Task<QList<TranscriptSegment>> goldTask = transcribeCached(micWav, goldCache, router, printers);
        const QList<TranscriptSegment> gold = co_await std::move(goldTask);
        QCoro::Task<QList<TranscriptSegment>> othersTask = transcribeCached(systemWav, systemCache, router, printers);
        const QList<TranscriptSegment> others = co_await std::move(othersTask);
        ++totals.meetings;
        const EchoMetrics::Score s0 = EchoMetrics::score(gold, gold, others);
        totals.ownerWords += s0.goldWords;
        totals.otherWords += s0.systemWords;
        printers.error(u"    слов: владелец "_s + QString::number(s0.goldWords) + u", собеседники "_s
                           + QString::number(s0.systemWords) + u'\n');

        const EchoDedup::Result c0 = EchoDedup::apply(gold, others, options.params);
        const EchoMetrics::Score s1 = EchoMetrics::score(c0.segments, gold, others);
        printers.error(
            QString::asprintf("    улика эха в наушниках: %.1f%% слов собеседников повторены\n", c0.echoShare * 100.0));
        const MicEchoPass::Confirmation confirmHeadphones = MicEchoPass::trackConfirmation(micWav, systemWav);
        QCoro::Task<MicEchoPass::Outcome> headphonesPass = MicEchoPass::run(gold, others, true, confirmHeadphones);
        const MicEchoPass::Outcome p0 = co_await std::move(headphonesPass);
        const EchoMetrics::Score s2 = EchoMetrics::score(p0.segments, gold, others);
        printers.error(u"    прод-путь в наушниках: "_s + p0.report.value_or(u"—"_s) + u'\n');
        totals.add(headphonesLabel, s0, s1, s2);

        for (const EchoSimulator::Config &config : options.configs) {
            const QString label = config.label();
            const QString scenarioWav = QDir(cache).filePath(config.scenarioName() + u".wav"_s);
            const QString scenarioCache = QDir(cache).filePath(config.scenarioName() + u".json"_s);
            if (wavFrameCount(scenarioWav) != pairLength) {
                if (!samples) {
                    QCoro::Task<std::pair<std::vector<float>, std::vector<float>>> loading =
                        loadPair(*micTrack, systemTrack, options.maxSeconds, name);
                    samples = co_await std::move(loading);
                }
                const std::vector<float> echoed = EchoSimulator::apply(samples->first, samples->second, config);
                writeWAV(echoed, scenarioWav);
            }
            QCoro::Task<QList<TranscriptSegment>> echoedTask = transcribeCached(scenarioWav, scenarioCache, router, printers);
            const QList<TranscriptSegment> echoed = co_await std::move(echoedTask);
            const EchoDedup::Result cleaned = EchoDedup::apply(echoed, others, options.params);
            const MicEchoPass::Confirmation confirm = MicEchoPass::trackConfirmation(scenarioWav, systemWav);
            QCoro::Task<MicEchoPass::Outcome> scenarioPass = MicEchoPass::run(echoed, others, true, confirm);
            const MicEchoPass::Outcome prod = co_await std::move(scenarioPass);
            const EchoMetrics::Score a = EchoMetrics::score(echoed, gold, others);
            const EchoMetrics::Score b = EchoMetrics::score(cleaned.segments, gold, others);
            const EchoMetrics::Score c = EchoMetrics::score(prod.segments, gold, others);
            printers.error(u"    "_s + label + QString::asprintf("  улика %.1f%%\n", cleaned.echoShare * 100.0));
            printers.error(u"    "_s + label
                               + QString::asprintf("  сдвиг %.1f с | без чистки: владелец %.1f%%, лишних %.1f/100 | "
                                                   "с чисткой: владелец %.1f%%, лишних %.1f/100\n",
                                                   cleaned.lag, a.ownerKeptPercent(), a.extraPer100(),
                                                   b.ownerKeptPercent(), b.extraPer100()));
            printers.error(u"    "_s + label
                               + QString::asprintf("  прод-путь: владелец %.1f%%, лишних %.1f/100\n",
                                                   c.ownerKeptPercent(), c.extraPer100()));
            printers.error(u"    "_s + label + u"  прод-путь: "_s + prod.report.value_or(u"—"_s) + u'\n');
            totals.add(label, a, b, c);
            QFile::remove(scenarioWav);
        }
    }
    printers.output(totals.text(options.configs));
}

} // namespace sayloom::EchoBenchRunner
