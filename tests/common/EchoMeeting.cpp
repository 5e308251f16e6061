#include "EchoMeeting.h"

#include "audio/AudioTrackWriter.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QCoreApplication>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <mutex>
#include <random>
#include <vector>

using namespace Qt::StringLiterals;

namespace sayloom::testing {

namespace {

constexpr int sampleRate = 48000;
// The level of every spoken clip, over the whole clip.
constexpr double speechDBFS = -16;

const QStringList ownerSentences{
    u"Давайте сначала обсудим бюджет проекта на следующий квартал."_s,
    u"Я подготовил таблицу с расходами по каждому направлению."_s,
    u"Мне кажется, сроки поставки оборудования слишком оптимистичны."_s,
    u"Предлагаю перенести презентацию заказчику на вторник."_s,
    u"Программисты закончили интеграцию платёжного модуля вчера вечером."_s,
    u"Нужно проверить договор аренды склада перед подписанием."_s,
    u"Отчёт по продажам покажет динамику лучше любых слов."_s,
    u"Согласен, давайте зафиксируем решение в протоколе."_s,
    u"Тестирование мобильного приложения займёт ещё две недели."_s,
    u"Маркетинговая кампания стартует сразу после запуска."_s,
    u"Бухгалтерия просила прислать счета до пятницы."_s,
    u"Хорошо, тогда я напишу письмо поставщику сегодня."_s,
};

const QStringList otherSentences{
    u"Здравствуйте, коллеги, слышно меня нормально?"_s,
    u"Мы получили замечания от юристов по третьему разделу."_s,
    u"Клиент настаивает на скидке для крупного заказа."_s,
    u"Сервер в дата-центре перезагружали дважды за неделю."_s,
    u"Новая версия интерфейса понравилась пользователям."_s,
    u"Логистическая компания повысила тарифы на перевозку."_s,
    u"Стажёры начнут работать с понедельника в отделе качества."_s,
    u"Конкуренты выпустили похожий продукт по меньшей цене."_s,
    u"Руководство одобрило увеличение штата поддержки."_s,
    u"Пожалуйста, отправьте презентацию всем участникам встречи."_s,
    u"Документация устарела и требует серьёзной переработки."_s,
    u"Встречу с инвесторами перенесли на конец месяца."_s,
};

struct Clip {
    QString text;
    std::vector<float> samples;   // 48 kHz mono at `speechDBFS`
};

QString runTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return program + u": "_s + QString::fromUtf8(process.readAllStandardError());
    return {};
}

// espeak-ng speech resampled by sox, kept between runs in the temporary folder under a name
// made from the voice and the text.
std::vector<float> speech(const QString &voice, const QString &text)
{
    const QString cache = QDir::temp().filePath(u"sayloom-echo-speech-1"_s);
    QDir().mkpath(cache);
    const QString key = QString::fromLatin1(
        QCryptographicHash::hash((voice + u'|' + text).toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
    const QString rawPath = QDir(cache).filePath(key + u".f32"_s);
    QFile cached(rawPath);
    if (!cached.exists()) {
        const QString unique = QString::number(QCoreApplication::applicationPid()) + u'-' + key;
        const QString spoken = QDir(cache).filePath(unique + u".wav"_s);
        const QString resampled = QDir(cache).filePath(unique + u".raw"_s);
        QString failure = runTool(u"espeak-ng"_s, {u"-v"_s, voice, u"-s"_s, u"160"_s, u"-w"_s, spoken, text});
        if (failure.isEmpty())
            failure = runTool(u"sox"_s, {spoken, u"-t"_s, u"raw"_s, u"-e"_s, u"floating-point"_s, u"-b"_s, u"32"_s,
                                        u"-c"_s, u"1"_s, resampled, u"rate"_s, u"48000"_s});
        QFile::remove(spoken);
        if (!failure.isEmpty()) {
            ADD_FAILURE() << failure.toStdString();
            return {};
        }
        // Another test process may have written the same clip meanwhile: either copy will do.
        if (!QFile::rename(resampled, rawPath))
            QFile::remove(resampled);
    }
    if (!cached.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << rawPath.toStdString();
        return {};
    }
    const QByteArray bytes = cached.readAll();
    std::vector<float> samples(static_cast<size_t>(bytes.size()) / sizeof(float));
    std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
    double energy = 0;
    for (float x : samples)
        energy += double(x) * x;
    const double rms = samples.empty() ? 0 : std::sqrt(energy / double(samples.size()));
    const float scale = rms > 0 ? float(std::pow(10.0, speechDBFS / 20.0) / rms) : 0.0f;
    for (float &x : samples)
        x *= scale;
    return samples;
}

const QList<Clip> &clips(int side)
{
    static std::mutex lock;
    static QList<Clip> sides[2];
    std::lock_guard guard(lock);
    if (sides[side].isEmpty()) {
        const QString voice = side == 0 ? u"ru"_s : u"ru+f3"_s;
        for (const QString &text : side == 0 ? ownerSentences : otherSentences)
            sides[side].append({text, speech(voice, text)});
    }
    return sides[side];
}

// One clip placed on a track.
struct Placement {
    qint64 start = 0;   // sample index
    const std::vector<float> *samples = nullptr;
    float gain = 1;
};

double clipSeconds(const Clip &clip)
{
    return double(clip.samples.size()) / sampleRate;
}

bool inside(const std::optional<EchoMeetingSpec::Echo> &echo, double time)
{
    return echo && time >= echo->from && time < echo->to;
}

float amplitude(double db)
{
    return float(std::pow(10.0, db / 20.0));
}

qint64 sampleAt(double seconds)
{
    return qint64(std::llround(seconds * sampleRate));
}

// Mixes the placements over noise and writes the track chunk by chunk.
QString writeTrack(const QString &path, QList<Placement> placements, double seconds, double noiseDBFS, unsigned seed)
{
    std::sort(placements.begin(), placements.end(),
              [](const Placement &a, const Placement &b) { return a.start < b.start; });
    std::mt19937 random(seed);
    std::normal_distribution<float> noise(0.0f, amplitude(noiseDBFS));
    const qint64 total = sampleAt(seconds);
    constexpr qint64 chunk = sampleRate;
    std::vector<float> buffer(static_cast<size_t>(chunk));
    try {
        AudioTrackWriter writer(path, {sampleRate, 1}, {sampleRate, 1, 64000, 5});
        qsizetype first = 0;   // the first placement that may still reach the chunk
        for (qint64 from = 0; from < total; from += chunk) {
            const qint64 count = std::min(chunk, total - from);
            for (qint64 i = 0; i < count; ++i)
                buffer[i] = noise(random);
            while (first < placements.size()
                   && placements[first].start + qint64(placements[first].samples->size()) <= from)
                ++first;
            for (qsizetype p = first; p < placements.size() && placements[p].start < from + count; ++p) {
                const Placement &placement = placements[p];
                const qint64 begin = std::max(from, placement.start);
                const qint64 end = std::min(from + count, placement.start + qint64(placement.samples->size()));
                for (qint64 s = begin; s < end; ++s)
                    buffer[s - from] += placement.gain * (*placement.samples)[s - placement.start];
            }
            writer.write(buffer.data(), count);
        }
        writer.finish();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

} // namespace

EchoMeetingScript writeEchoMeeting(const QString &folder, const EchoMeetingSpec &spec)
{
    QDir().mkpath(folder);
    const QList<Clip> &owner = clips(0);
    const QList<Clip> &other = clips(1);
    EchoMeetingScript script;
    if (owner.isEmpty() || other.isEmpty() || owner.first().samples.empty() || other.first().samples.empty())
        return script;

    std::mt19937 random(spec.seed);
    std::uniform_real_distribution<double> pause(0.35, 0.9);
    QList<Placement> mic, system;
    qsizetype nextOwner = 0, nextOther = 0;
    double time = 0.5;
    bool ownerTurn = true;
    while (true) {
        // The owner stays silent while the system track copies itself.
        if (ownerTurn && inside(spec.selfCopy, time)) {
            ownerTurn = false;
            continue;
        }
        // In an echo's stretch the side that is copied speaks more, so the copy carries the
        // stretch; elsewhere both speak in turns of one or two sentences.
        const bool ownerCopied = inside(spec.returned, time);
        const bool otherCopied = inside(spec.leak, time) || inside(spec.selfCopy, time);
        int sentences = 1 + int(random() % 2);
        if ((ownerTurn && ownerCopied) || (!ownerTurn && otherCopied))
            sentences = 3;
        else if (ownerCopied || otherCopied)
            sentences = 1;
        const QList<Clip> &side = ownerTurn ? owner : other;
        qsizetype &next = ownerTurn ? nextOwner : nextOther;
        double turnEnd = time;
        for (int s = 0; s < sentences; ++s) {
            const Clip &clip = side[next++ % side.size()];
            const double length = clipSeconds(clip);
            if (turnEnd + length > spec.seconds - 0.5)
                break;
            const TranscriptSegment line{turnEnd, turnEnd + length, clip.text};
            if (ownerTurn) {
                script.owner.append(line);
                script.micLines.append(line);
                if (!spec.loop)
                    mic.append({sampleAt(turnEnd), &clip.samples, 1.0f});
                if (inside(spec.returned, turnEnd)) {
                    const double at = turnEnd + spec.returned->delay;
                    system.append({sampleAt(at), &clip.samples, amplitude(spec.returned->gainDB)});
                    script.returnedStretches.append({at, at + length});
                    script.returnedLines.append({at, at + length, clip.text});
                }
            } else {
                script.others.append(line);
                script.otherTurns.append({turnEnd, turnEnd + length});
                system.append({sampleAt(turnEnd), &clip.samples, 1.0f});
                if (inside(spec.leak, turnEnd)) {
                    const double at = turnEnd + spec.leak->delay;
                    mic.append({sampleAt(at), &clip.samples, amplitude(spec.leak->gainDB)});
                    const TranscriptSegment copy{at, at + length, clip.text};
                    script.leakedLines.append(copy);
                    script.micLines.append(copy);
                }
                if (inside(spec.selfCopy, turnEnd)) {
                    const double at = turnEnd + spec.selfCopy->delay;
                    system.append({sampleAt(at), &clip.samples, amplitude(spec.selfCopy->gainDB)});
                    script.selfCopyStretches.append({at, at + length});
                }
                if (spec.loop)
                    mic.append({sampleAt(turnEnd + 0.04), &clip.samples, amplitude(-3)});
            }
            turnEnd += length + 0.15;
        }
        if (turnEnd == time)
            break;
        // A returned voice ends before the far side answers.
        double gap = pause(random);
        if (ownerTurn && ownerCopied)
            gap = std::max(gap, spec.returned->delay + 0.6);
        time = turnEnd + gap;
        ownerTurn = !ownerTurn;
    }
    std::stable_sort(script.micLines.begin(), script.micLines.end(),
                     [](const TranscriptSegment &a, const TranscriptSegment &b) { return a.start < b.start; });

    script.micPath = QDir(folder).filePath(u"mic.m4a"_s);
    script.systemPath = QDir(folder).filePath(u"system.m4a"_s);
    QString failure = writeTrack(script.micPath, mic, spec.seconds, spec.micNoiseDBFS, spec.seed * 2 + 1);
    if (failure.isEmpty())
        failure = writeTrack(script.systemPath, system, spec.seconds, spec.systemNoiseDBFS, spec.seed * 2 + 2);
    if (!failure.isEmpty()) {
        ADD_FAILURE() << failure.toStdString();
        return {};
    }
    return script;
}

namespace {

QJsonArray segmentsJson(const QList<TranscriptSegment> &segments)
{
    QJsonArray list;
    for (const TranscriptSegment &segment : segments)
        list.append(QJsonObject{{u"start"_s, segment.start}, {u"end"_s, segment.end}, {u"text"_s, segment.text}});
    return list;
}

} // namespace

QJsonObject farEchoExportEntry(const EchoMeetingScript &script, const QString &id, const QString &title,
                               const QString &folder)
{
    QList<TranscriptSegment> system = script.others + script.returnedLines;
    std::stable_sort(system.begin(), system.end(),
                     [](const TranscriptSegment &a, const TranscriptSegment &b) { return a.start < b.start; });
    return {{u"id"_s, id},           {u"title"_s, title},
            {u"folder"_s, folder},   {u"roster"_s, false},
            {u"mic"_s, segmentsJson(script.micLines)}, {u"system"_s, segmentsJson(system)}};
}

QJsonObject echoScanExportEntry(const EchoMeetingScript &script, const QString &id, const QString &title)
{
    return {{u"id"_s, id},
            {u"title"_s, title},
            {u"mic"_s, segmentsJson(script.micLines)},
            {u"system"_s, segmentsJson(script.others)}};
}

void writeExport(const QString &path, const QList<QJsonObject> &entries)
{
    QJsonArray list;
    for (const QJsonObject &entry : entries)
        list.append(entry);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(QJsonDocument(list).toJson(QJsonDocument::Compact)) < 0 || !file.flush())
        ADD_FAILURE() << "cannot write " << path.toStdString();
}

} // namespace sayloom::testing
