#include "evaluation/FarEchoScanRunner.h"

#include "capture/MeetingTrackFiles.h"
#include "capture/RecordingControlling.h"
#include "entry/CommandLineOutput.h"
#include "evaluation/EvaluationFiles.h"
#include "evaluation/JsonLineWriter.h"
#include "foundation/UnicodeText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QMutex>
#include <QPromise>
#include <QThreadPool>

#include <QCoroFuture>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <unistd.h>

using namespace Qt::StringLiterals;
using json = nlohmann::json;

namespace sayloom::FarEchoScanRunner {

namespace {

// --- Export ------------------------------------------------------------------------------------------

[[noreturn]] void unreadable(const QString &why)
{
    throw ScanError(u"Экспорт не читается: %1."_s.arg(why));
}

const json &required(const json &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end())
        unreadable(u"нет поля «%1»"_s.arg(QString::fromLatin1(key)));
    return *found;
}

QString requiredString(const json &object, const char *key)
{
    const json &value = required(object, key);
    if (!value.is_string())
        unreadable(u"поле «%1» не строка"_s.arg(QString::fromLatin1(key)));
    return QString::fromStdString(value.get<std::string>());
}

double requiredNumber(const json &object, const char *key)
{
    const json &value = required(object, key);
    if (!value.is_number())
        unreadable(u"поле «%1» не число"_s.arg(QString::fromLatin1(key)));
    return value.get<double>();
}

bool requiredBool(const json &object, const char *key)
{
    const json &value = required(object, key);
    if (!value.is_boolean())
        unreadable(u"поле «%1» не логическое"_s.arg(QString::fromLatin1(key)));
    return value.get<bool>();
}

// An optional key: absent and null are the same; any other type fails the export.
const json *optionalValue(const json &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return nullptr;
    return &*found;
}

std::optional<QString> optionalString(const json &object, const char *key)
{
    const json *value = optionalValue(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        unreadable(u"поле «%1» не строка"_s.arg(QString::fromLatin1(key)));
    return QString::fromStdString(value->get<std::string>());
}

std::optional<double> optionalNumber(const json &object, const char *key)
{
    const json *value = optionalValue(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_number())
        unreadable(u"поле «%1» не число"_s.arg(QString::fromLatin1(key)));
    return value->get<double>();
}

std::optional<bool> optionalBool(const json &object, const char *key)
{
    const json *value = optionalValue(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_boolean())
        unreadable(u"поле «%1» не логическое"_s.arg(QString::fromLatin1(key)));
    return value->get<bool>();
}

QList<Seg> segments(const json &object, const char *key)
{
    const json &list = required(object, key);
    if (!list.is_array())
        unreadable(u"поле «%1» не список"_s.arg(QString::fromLatin1(key)));
    QList<Seg> result;
    for (const json &item : list) {
        if (!item.is_object())
            unreadable(u"сегмент не объект"_s);
        result.append({requiredNumber(item, "start"), requiredNumber(item, "end"), requiredString(item, "text"),
                       optionalString(item, "speaker"), optionalString(item, "name"), optionalBool(item, "named"),
                       optionalNumber(item, "distance")});
    }
    return result;
}

// --- Lines ---------------------------------------------------------------------------------------------

void writePeaks(JsonLineWriter &out, const QList<Peak> &peaks)
{
    out.beginArray();
    for (const Peak &peak : peaks) {
        out.beginArray();
        for (double value : peak)
            out.value(value);
        out.endArray();
    }
    out.endArray();
}

void writeSelfPeaks(JsonLineWriter &out, const QList<SelfPeak> &peaks)
{
    out.beginArray();
    for (const SelfPeak &peak : peaks) {
        out.beginArray();
        for (double value : peak)
            out.value(value);
        out.endArray();
    }
    out.endArray();
}

QByteArray finished(const JsonLineWriter &out)
{
    if (!out.isValid())
        throw ScanError(u"Строку результата не записать: в ней число, которое не конечно."_s);
    return out.bytes();
}

// --- Envelopes -----------------------------------------------------------------------------------------

constexpr char envelopeMagic[8] = {'S', 'L', 'E', 'N', 'V', '1', 0, 0};
constexpr qsizetype envelopeHeader = 8 + 8 + 8;

Line noAudioLine(const MeetingDump &dump)
{
    Line line;
    line.id = dump.id;
    line.title = dump.title;
    line.date = dump.date;
    line.roster = dump.roster;
    line.error = noAudio;
    return line;
}

struct Tracks {
    std::vector<float> mic;
    std::vector<float> system;
};

// Both envelopes of a meeting, the microphone first; none when either is missing. A folder name
// that is not one path component reads and caches nothing.
std::optional<Tracks> loadTracks(const MeetingDump &dump, const QString &root,
                                 const std::optional<QString> &cacheFolder, const FarEcho::Params &params)
{
    if (!RecordingFolder::isSafeFolderName(dump.folder))
        return std::nullopt;
    std::optional<std::vector<float>> mic = loadTrackEnvelope(MeetingTrackFiles::micTrackURL(root, dump.folder),
                                                              cacheFolder, dump.folder + u"-mic"_s, params);
    if (!mic)
        return std::nullopt;
    std::optional<std::vector<float>> system =
        loadTrackEnvelope(MeetingTrackFiles::trackURL(root, dump.folder, MeetingTrackFiles::systemFileName),
                          cacheFolder, dump.folder + u"-system"_s, params);
    if (!system)
        return std::nullopt;
    return Tracks{std::move(*mic), std::move(*system)};
}

// Self-echo constants: the delays searched, the activity bounds of a window, the synthetic tests.
constexpr double selfLagMin = 0.12;
constexpr double selfLagMax = 1.5;
constexpr double selfMinSystemActive = 0.4;
constexpr double selfMaxMicActive = 0.05;
constexpr double syntheticDelays[] = {0.3, 0.6};
constexpr double syntheticLevels[] = {-6, -12, -18};

} // namespace

QList<MeetingDump> decodeExport(const QByteArray &bytes)
{
    const json document = json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (document.is_discarded())
        unreadable(u"это не JSON"_s);
    if (!document.is_array())
        unreadable(u"это не список встреч"_s);
    QList<MeetingDump> dumps;
    for (const json &item : document) {
        if (!item.is_object())
            unreadable(u"встреча не объект"_s);
        MeetingDump dump;
        dump.id = requiredString(item, "id");
        dump.title = requiredString(item, "title");
        dump.folder = requiredString(item, "folder");
        dump.date = optionalNumber(item, "date");
        dump.roster = requiredBool(item, "roster");
        dump.mic = segments(item, "mic");
        dump.system = segments(item, "system");
        dumps.append(std::move(dump));
    }
    return dumps;
}

QByteArray encode(const Line &line)
{
    JsonLineWriter out;
    out.beginObject();
    out.key(u"id"_s).value(line.id);
    out.key(u"title"_s).value(line.title);
    if (line.date)
        out.key(u"date"_s).value(*line.date);
    out.key(u"roster"_s).value(line.roster);
    if (line.lag)
        out.key(u"lag"_s).value(*line.lag);
    if (line.votedLag)
        out.key(u"votedLag"_s).value(*line.votedLag);
    if (line.gain)
        out.key(u"gain"_s).value(*line.gain);
    out.key(u"votes"_s).value(line.votes);
    out.key(u"strongWindows"_s).value(line.strongWindows);
    out.key(u"windows"_s).value(line.windows);
    out.key(u"peaks"_s);
    writePeaks(out, line.peaks);
    if (line.scoredLag)
        out.key(u"scoredLag"_s).value(*line.scoredLag);
    out.key(u"utts"_s).beginArray();
    for (const Utt &utt : line.utts) {
        out.beginObject();
        out.key(u"start"_s).value(utt.start);
        out.key(u"end"_s).value(utt.end);
        out.key(u"corr"_s).value(utt.corr);
        out.key(u"lag"_s).value(utt.lag);
        out.key(u"cover"_s).value(utt.cover);
        out.key(u"excess"_s).value(utt.excess);
        out.key(u"echo"_s).value(utt.echo);
        if (utt.speaker)
            out.key(u"speaker"_s).value(*utt.speaker);
        if (utt.name)
            out.key(u"name"_s).value(*utt.name);
        if (utt.named)
            out.key(u"named"_s).value(*utt.named);
        if (utt.distance)
            out.key(u"distance"_s).value(*utt.distance);
        out.key(u"text"_s).value(utt.text);
        out.key(u"owner"_s).value(utt.owner);
        out.endObject();
    }
    out.endArray();
    if (line.error)
        out.key(u"error"_s).value(*line.error);
    out.endObject();
    return finished(out);
}

QByteArray encode(const SelfLine &line)
{
    JsonLineWriter out;
    out.beginObject();
    out.key(u"id"_s).value(line.id);
    out.key(u"title"_s).value(line.title);
    out.key(u"roster"_s).value(line.roster);
    out.key(u"windows"_s).value(line.windows);
    out.key(u"peaks"_s);
    writeSelfPeaks(out, line.peaks);
    out.key(u"synth"_s).beginObject();
    for (const auto &[name, peaks] : line.synth) {
        out.key(name);
        writeSelfPeaks(out, peaks);
    }
    out.endObject();
    out.key(u"turns"_s).beginArray();
    for (const std::array<QString, 3> &turn : line.turns) {
        out.beginArray();
        for (const QString &text : turn)
            out.value(text);
        out.endArray();
    }
    out.endArray();
    if (line.error)
        out.key(u"error"_s).value(*line.error);
    out.endObject();
    return finished(out);
}

// --- Envelopes -----------------------------------------------------------------------------------------

QByteArray envelopeCacheBytes(const std::vector<float> &envelope, double frame)
{
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "the cache files are little-endian");
    QByteArray bytes;
    bytes.reserve(envelopeHeader + qsizetype(envelope.size() * sizeof(float)));
    bytes.append(envelopeMagic, sizeof envelopeMagic);
    bytes.append(reinterpret_cast<const char *>(&frame), sizeof frame);
    const quint64 count = envelope.size();
    bytes.append(reinterpret_cast<const char *>(&count), sizeof count);
    bytes.append(reinterpret_cast<const char *>(envelope.data()), qsizetype(envelope.size() * sizeof(float)));
    return bytes;
}

std::optional<std::vector<float>> envelopeFromCache(const QByteArray &bytes, double frame)
{
    if (bytes.size() < envelopeHeader || std::memcmp(bytes.constData(), envelopeMagic, sizeof envelopeMagic) != 0)
        return std::nullopt;
    double storedFrame = 0;
    quint64 count = 0;
    std::memcpy(&storedFrame, bytes.constData() + 8, sizeof storedFrame);
    std::memcpy(&count, bytes.constData() + 16, sizeof count);
    const quint64 payload = quint64(bytes.size() - envelopeHeader);
    if (storedFrame != frame || count == 0 || payload % sizeof(float) != 0 || payload / sizeof(float) != count)
        return std::nullopt;
    std::vector<float> envelope(count);
    std::memcpy(envelope.data(), bytes.constData() + envelopeHeader, payload);
    return envelope;
}

std::optional<std::vector<float>> loadTrackEnvelope(const std::optional<QString> &trackPath,
                                                    const std::optional<QString> &cacheFolder, const QString &key,
                                                    const FarEcho::Params &params)
{
    const std::optional<QString> cacheFile =
        cacheFolder ? std::optional(QDir(*cacheFolder).filePath(key + u".f32"_s)) : std::nullopt;
    if (cacheFile) {
        if (const std::optional<QByteArray> bytes = EvaluationFiles::readWhole(*cacheFile))
            if (std::optional<std::vector<float>> cached = envelopeFromCache(*bytes, params.frame))
                return cached;
    }
    if (!trackPath || !QFileInfo(*trackPath).isFile())
        return std::nullopt;
    std::vector<float> envelope;
    try {
        envelope = FarEcho::readEnvelope(*trackPath, params.frame);
    } catch (const std::exception &) {
        return std::nullopt;
    }
    if (envelope.empty())
        return std::nullopt;
    if (cacheFile) {
        try {
            EvaluationFiles::writeAtomically(*cacheFile, envelopeCacheBytes(envelope, params.frame));
        } catch (const Error &) {
            // A cache that cannot be written costs the next run a decode, nothing more.
        }
    }
    return envelope;
}

// --- Analyses --------------------------------------------------------------------------------------

std::optional<double> modeMedianLag(const QList<double> &values, double binWidth)
{
    if (values.isEmpty())
        return std::nullopt;
    std::map<long long, QList<double>> bins;
    for (double value : values)
        bins[std::llround(value / binWidth)].append(value);
    const QList<double> *best = nullptr;
    for (const auto &[bin, members] : bins)
        if (!best || members.size() > best->size())
            best = &members;
    QList<double> sorted = *best;
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() / 2];
}

Line analyzeMeeting(const MeetingDump &dump, const QString &root, const std::optional<QString> &cacheFolder,
                    const FarEcho::Params &params)
{
    const std::optional<Tracks> tracks = loadTracks(dump, root, cacheFolder, params);
    if (!tracks)
        return noAudioLine(dump);
    const FarEcho::Track mic = FarEcho::track(tracks->mic, params);
    const FarEcho::Track system = FarEcho::track(tracks->system, params);
    const auto [peaks, windows] = FarEcho::windowPeaks(mic, system, params);
    const std::optional<FarEcho::LagEstimate> estimate = FarEcho::estimateLag(peaks, windows, params);
    QList<double> strongLags;
    for (const FarEcho::WindowPeak &peak : peaks)
        if (peak.corr >= params.voteCorr)
            strongLags.append(peak.lag);

    std::optional<double> scoredLag;
    std::optional<float> gain;
    bool accepted = false;
    if (estimate) {
        scoredLag = estimate->lag;
        gain = FarEcho::gain(mic, system, peaks, params, *scoredLag);
        accepted = *gain <= params.maxGainDB;
    } else {
        scoredLag = modeMedianLag(strongLags, params.voteBin);
        if (scoredLag)
            gain = FarEcho::gain(mic, system, peaks, params, *scoredLag);
    }

    Line line;
    line.id = dump.id;
    line.title = dump.title;
    line.date = dump.date;
    line.roster = dump.roster;
    if (estimate) {
        line.votedLag = estimate->lag;
        line.votes = estimate->votes;
        if (accepted)
            line.lag = estimate->lag;
    }
    line.gain = gain;
    line.strongWindows = strongLags.size();
    line.windows = windows;
    for (const FarEcho::WindowPeak &peak : peaks)
        if (peak.corr >= 0.25f)
            line.peaks.append({peak.start, double(peak.corr), peak.lag});
    line.scoredLag = scoredLag;
    if (scoredLag) {
        for (const Seg &segment : dump.system) {
            const FarEcho::SpanScore span =
                FarEcho::scoreSpan(mic, system, segment.start, segment.end, *scoredLag, *gain, params);
            QStringList owner;
            for (const Seg &said : dump.mic)
                if (said.end > segment.start - span.lag - 0.5 && said.start < segment.end - span.lag + 0.5)
                    owner.append(said.text);
            line.utts.append({segment.start, segment.end, span.corr, span.lag, span.micCover, span.excess,
                              span.isEcho && accepted, segment.speaker, segment.name, segment.named,
                              segment.distance, segment.text, owner.join(u' ')});
        }
    }
    return line;
}

std::vector<float> addSyntheticEcho(const std::vector<float> &envelope, double delaySeconds, double levelDB,
                                    double frameSeconds)
{
    const std::optional<qint64> frames = FarEcho::framesOf(delaySeconds, frameSeconds);
    const float factor = float(std::pow(10.0, levelDB / 10.0));
    std::vector<float> result = envelope;
    if (!frames || *frames < 0)
        return result;
    const qint64 k = *frames;
    for (qint64 i = k; i < qint64(envelope.size()); ++i)
        result[size_t(i)] = 10.0f * std::log10(std::pow(10.0f, envelope[size_t(i)] / 10.0f)
                                               + factor * std::pow(10.0f, envelope[size_t(i - k)] / 10.0f));
    return result;
}

std::pair<QList<SelfPeak>, qint64> selfEchoScan(const FarEcho::Track &system, const FarEcho::Track &mic,
                                                 const FarEcho::Params &params)
{
    const auto W = FarEcho::framesOf(params.window, params.frame);
    const auto H = FarEcho::framesOf(params.hop, params.frame);
    const auto L0 = FarEcho::framesOf(selfLagMin, params.frame);
    const auto L1 = FarEcho::framesOf(selfLagMax, params.frame);
    QList<SelfPeak> rows;
    if (!W || !H || !L0 || !L1 || *W < 1 || *H < 1 || *L1 < *L0)
        return {rows, 0};
    const qint64 n = qint64(std::min(mic.db.size(), system.db.size()));
    if (n < *W + *L1)
        return {rows, 0};
    qint64 windows = 0;
    std::vector<float> correlations(size_t(*L1 - *L0 + 1));
    for (qint64 u = 0; u + *W + *L1 <= n; u += *H) {
        qint64 systemActive = 0, micActive = 0;
        for (qint64 i = u; i < u + *W; ++i)
            systemActive += system.active[size_t(i)] ? 1 : 0;
        for (qint64 i = u; i < u + *W + *L1; ++i)
            micActive += mic.active[size_t(i)] ? 1 : 0;
        if (double(systemActive) / double(*W) < selfMinSystemActive
            || double(micActive) / double(*W + *L1) > selfMaxMicActive)
            continue;
        ++windows;
        float best = -1;
        qint64 bestLag = *L0;
        for (qint64 lag = *L0; lag <= *L1; ++lag) {
            const float c = FarEcho::correlation(system.detrended, system.detrended, u, u + lag, *W);
            correlations[size_t(lag - *L0)] = c;
            if (c > best) {
                best = c;
                bestLag = lag;
            }
        }
        std::vector<float> sorted = correlations;
        std::sort(sorted.begin(), sorted.end());
        const float median = sorted[sorted.size() / 2];
        rows.append({double(u) * params.frame, double(best), double(bestLag) * params.frame,
                     double(best) - double(median)});
    }
    return {rows, windows};
}

Line analyzeSelfEcho(const MeetingDump &dump, const QString &root, const std::optional<QString> &cacheFolder,
                     const FarEcho::Params &params)
{
    Line line;
    line.id = dump.id;
    line.title = dump.title;
    line.date = dump.date;
    line.roster = dump.roster;
    SelfLine self;
    self.id = dump.id;
    self.title = dump.title;
    self.roster = dump.roster;

    const std::optional<Tracks> tracks = loadTracks(dump, root, cacheFolder, params);
    if (!tracks) {
        self.error = noAudio;
        line.selfLine = std::move(self);
        return line;
    }
    const FarEcho::Track mic = FarEcho::track(tracks->mic, params);
    const FarEcho::Track system = FarEcho::track(tracks->system, params);
    std::tie(self.peaks, self.windows) = selfEchoScan(system, mic, params);
    for (double delay : syntheticDelays) {
        for (double level : syntheticLevels) {
            const std::vector<float> copied = addSyntheticEcho(tracks->system, delay, level, params.frame);
            self.synth.append({QString::asprintf("%.1f/%.0f", delay, level),
                               selfEchoScan(FarEcho::track(copied, params), mic, params).first});
        }
    }
    for (const Seg &segment : dump.system)
        self.turns.append({QString::asprintf("%.1f", segment.start), QString::asprintf("%.1f", segment.end),
                           segment.speaker.value_or(u"?"_s)});
    line.selfLine = std::move(self);
    return line;
}

Line scanMeeting(const MeetingDump &dump, const QString &root, const std::optional<QString> &cacheFolder,
                 const FarEcho::Params &params, bool selfEcho)
{
    return selfEcho ? analyzeSelfEcho(dump, root, cacheFolder, params)
                    : analyzeMeeting(dump, root, cacheFolder, params);
}

QString progressLine(qint64 done, qint64 total, const Line &line, bool selfEcho)
{
    QString text = u"["_s + QString::number(done) + u'/' + QString::number(total) + u"] "_s
                   + leadingGraphemes(line.id, 8);
    std::optional<QString> error;
    if (selfEcho && line.selfLine) {
        text += u" окон "_s + QString::number(line.selfLine->windows);
        error = line.selfLine->error;
    } else {
        text += u' ';
        if (line.lag)
            text += QString::asprintf("сдвиг %.2f с (%lld/%lld голосов)", *line.lag,
                                      static_cast<long long>(line.votes), static_cast<long long>(line.strongWindows));
        else
            text += u"эха нет"_s;
        const qsizetype echoes = std::count_if(line.utts.cbegin(), line.utts.cend(), [](const Utt &u) { return u.echo; });
        text += u", эхо-реплик "_s + QString::number(echoes);
        error = line.error;
    }
    if (error)
        text += u" \u26A0\uFE0F "_s + *error;
    return text;
}

// --- The command -----------------------------------------------------------------------------------

QList<MeetingDump> selectMeetings(QList<MeetingDump> dumps, const Options &options)
{
    if (options.only) {
        const QString prefix = options.only->toUpper();
        dumps.removeIf([&](const MeetingDump &dump) { return !dump.id.toUpper().startsWith(prefix); });
    }
    if (options.limit && *options.limit >= 0 && *options.limit < dumps.size())
        dumps.resize(qsizetype(*options.limit));
    return dumps;
}

namespace {

QString systemReason()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// The output file, written line by line; every write and the close are checked.
class OutputFile {
public:
    explicit OutputFile(const QString &path) : m_path(path)
    {
        m_fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (m_fd < 0)
            throw ScanError(u"Не удалось открыть файл «%1» для записи: %2."_s.arg(path, systemReason()));
    }
    ~OutputFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    void write(const QByteArray &bytes)
    {
        qsizetype written = 0;
        while (written < bytes.size()) {
            const ssize_t n = ::write(m_fd, bytes.constData() + written, size_t(bytes.size() - written));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                throw ScanError(u"Не удалось записать в файл «%1»: %2."_s.arg(m_path, systemReason()));
            written += n;
        }
    }
    void close()
    {
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0)
            throw ScanError(u"Не удалось закрыть файл «%1»: %2."_s.arg(m_path, systemReason()));
    }

private:
    QString m_path;
    int m_fd = -1;
};

// Finished lines handed from the pool's threads to the coroutine, which waits on a promise
// whenever the mailbox is empty.
struct Mailbox {
    QMutex mutex;
    std::deque<Line> lines;
    std::optional<QPromise<void>> waiter;

    void post(Line line)
    {
        QMutexLocker locker(&mutex);
        lines.push_back(std::move(line));
        if (waiter) {
            waiter->finish();
            waiter.reset();
        }
    }
};

} // namespace

QCoro::Task<> run(Options options, QString recordingsRoot)
{
    const std::optional<QByteArray> bytes = EvaluationFiles::readWhole(options.exportFile);
    if (!bytes)
        throw ScanError(u"Не удалось прочитать экспорт «%1»."_s.arg(options.exportFile));
    const QList<MeetingDump> dumps = selectMeetings(decodeExport(*bytes), options);
    if (options.cache)
        EvaluationFiles::makePrivateFolder(*options.cache);
    OutputFile output(options.output);

    // A folder listed twice is analysed one meeting at a time: both share its cache files.
    auto folderLocks = std::make_shared<std::map<QString, std::shared_ptr<std::mutex>>>();
    for (const MeetingDump &dump : dumps)
        if (!folderLocks->contains(dump.folder))
            folderLocks->emplace(dump.folder, std::make_shared<std::mutex>());

    const qint64 total = dumps.size();
    const qint64 parallel = std::clamp<qint64>(options.jobs, 1, std::max<qint64>(total, 1));
    auto mailbox = std::make_shared<Mailbox>();
    QThreadPool pool;
    pool.setMaxThreadCount(int(std::min<qint64>(parallel, 1024)));
    qsizetype next = 0;
    const auto startNext = [&] {
        const MeetingDump dump = dumps[next++];
        const std::shared_ptr<std::mutex> lock = folderLocks->at(dump.folder);
        pool.start([dump, lock, mailbox, recordingsRoot, cache = options.cache, params = options.params,
                    selfEcho = options.selfEcho] {
            std::lock_guard guard(*lock);
            mailbox->post(scanMeeting(dump, recordingsRoot, cache, params, selfEcho));
        });
    };
    while (next < std::min<qsizetype>(qsizetype(parallel), dumps.size()))
        startNext();

    qint64 done = 0;
    while (done < total) {
        std::optional<Line> line;
        QFuture<void> wake;
        {
            QMutexLocker locker(&mailbox->mutex);
            if (!mailbox->lines.empty()) {
                line = std::move(mailbox->lines.front());
                mailbox->lines.pop_front();
            } else {
                mailbox->waiter.emplace();
                mailbox->waiter->start();
                wake = mailbox->waiter->future();
            }
        }
        if (!line) {
            co_await wake;
            continue;
        }
        const QByteArray encoded =
            options.selfEcho && line->selfLine ? encode(*line->selfLine) : encode(*line);
        output.write(encoded);
        output.write(QByteArray("\n"));
        ++done;
        writeStandardError(progressLine(done, total, *line, options.selfEcho) + u'\n');
        if (next < dumps.size())
            startNext();
    }
    output.close();
}

} // namespace sayloom::FarEchoScanRunner
