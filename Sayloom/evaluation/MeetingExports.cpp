#include "evaluation/MeetingExports.h"

#include "audio/TrackProbe.h"
#include "capture/MeetingTrackFiles.h"
#include "diarization/DiarizationService.h"
#include "diarization/NemotronDiarizationService.h"
#include "diarization/NemotronModel.h"
#include "diarization/OfflineDiarizationService.h"
#include "entry/CommandLineOutput.h"
#include "entry/CommandRunStyles.h"
#include "evaluation/EvalFiles.h"
#include "evaluation/EvalHarness.h"
#include "evaluation/EvaluationFiles.h"
#include "evaluation/EvaluationStore.h"
#include "settings/AppSettings.h"
#include "store/ModelContext.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <exception>

using namespace Qt::StringLiterals;

namespace sayloom::EvalHarness {

namespace {

QCoro::Task<QList<DiarizedSpan>> diarizeWith(EvalDiarizer diarizer, QString audio)
{
    DiarizationService standard;
    if (diarizer == EvalDiarizer::nemotron) {
        NemotronDiarizationService nemotron(standard, AppSettings::nemotronModelFolder());
        const NemotronOutput output = co_await nemotron.diarize(audio);
        co_return output.spans;
    }
    if (diarizer == EvalDiarizer::offline) {
        OfflineDiarizationService offline;
        co_return co_await offline.diarize(audio);
    }
    co_return co_await standard.diarize(audio, true);
}

QCoro::Task<> spansTask(EvalDiarizer diarizer, QString audio, QString output)
{
    logLine(u"Диаризация "_s + QFileInfo(audio).fileName() + u" ("_s + diarizerName(diarizer) + u")…"_s);
    QList<DiarizedSpan> spans;
    try {
        spans = co_await diarizeWith(diarizer, audio);
    } catch (...) {
        logLine(u"Ошибка диаризации: "_s + describeException(std::current_exception()));
        throw CommandExit{1};
    }
    SpanCache cache;
    cache.source = audio;
    QSet<QString> clusters;
    for (const DiarizedSpan &span : spans) {
        cache.spans.append(cachedSpan(span));
        clusters.insert(span.speakerId);
    }
    // One meeting diarized on its own: pyannote's registry was cleared for it.
    cache.registry = SpanMode::requested(diarizer, true).sourceTag();
    writeSpanCache(cache, output);
    logLine(u"Спаны сохранены: "_s + output);
    logLine(u"  спанов: "_s + QString::number(cache.spans.size()) + u", сырых кластеров диаризатора: "_s
            + QString::number(clusters.size()));
}

QCoro::Task<> embedTask(QString audio, QList<std::pair<double, double>> ranges, QString output)
{
    QList<std::optional<QList<float>>> embeddings;
    {
        // Audio or models that cannot load would give a list of nulls that reads like short
        // ranges: the command stops instead, and writes nothing.
        const TrackProbe::Answer probe = TrackProbe::probe(audio);
        if (probe.isUnreadable()) {
            logLine(u"Аудиофайл не читается: "_s + audio + u" ("_s + probe.reason + u')');
            throw CommandExit{1};
        }
        DiarizationService service;
        try {
            co_await service.prepare();
        } catch (...) {
            logLine(u"Модели эмбеддингов не загрузились: "_s + describeException(std::current_exception()));
            throw CommandExit{1};
        }
        embeddings = co_await service.extractEmbeddings(audio, ranges);
    }
    Json list = Json::array();
    int present = 0;
    for (qsizetype i = 0; i < ranges.size(); ++i) {
        const std::optional<QList<float>> embedding = i < embeddings.size() ? embeddings[i] : std::nullopt;
        if (embedding) {
            list.push_back(toJson(*embedding));
            ++present;
        } else {
            list.push_back(nullptr);
        }
    }
    writeJSON(list, output);
    logLine(u"Отпечатков: "_s + QString::number(present) + u" из "_s + QString::number(ranges.size()) + u" → "_s + output);
}

} // namespace

GoldCounts goldCounts(const GoldMeeting &gold)
{
    GoldCounts counts;
    QSet<QString> speakers;
    counts.total = int(gold.utterances.size());
    for (const GoldUtterance &line : gold.utterances) {
        if (line.isLocalUser)
            continue;
        ++counts.system;
        speakers.insert(line.speaker);
    }
    counts.owner = counts.total - counts.system;
    counts.systemSpeakers = int(speakers.size());
    return counts;
}

void exportGoldMeeting(const QString &prefix, const std::optional<QString> &output)
{
    const GoldMeeting gold = makeGoldMeeting(findMeeting(prefix, readOnlyStore()));
    const QString path = output.value_or(u"eval/gold-"_s + gold.meetingID.left(8) + u".json"_s);
    writeGold(gold, path);
    const GoldCounts counts = goldCounts(gold);
    logLine(u"Эталон сохранён: "_s + path);
    logLine(u"  реплик всего: "_s + QString::number(counts.total) + u" (системных: "_s + QString::number(counts.system)
            + u", локальный «Я»: "_s + QString::number(counts.owner) + u')');
    logLine(u"  системных спикеров (для оценки движка): "_s + QString::number(counts.systemSpeakers));
}

SpanTarget resolveSpanTarget(const QString &target, const QString &suffix, ModelContext *context)
{
    const QFileInfo file(target);
    if (file.exists()) {
        QString name = file.fileName();
        const qsizetype dot = name.lastIndexOf(u'.');
        if (dot > 0)
            name.truncate(dot);
        return SpanTarget{file.absoluteFilePath(), u"eval/spans-"_s + name + suffix + u".json"_s};
    }
    const Meeting meeting = findMeeting(target, context ? *context : readOnlyStore());
    const std::optional<QString> system = MeetingTrackFiles::trackURL(meeting, MeetingTrackFiles::systemFileName);
    if (!system) {
        logLine(u"У встречи «"_s + meeting.title() + u"» нет системной дорожки (system.m4a) на диске."_s);
        throw CommandExit{1};
    }
    return SpanTarget{QFileInfo(*system).absoluteFilePath(),
                      u"eval/spans-"_s + meetingToken(meeting.id()) + suffix + u".json"_s};
}

void exportSpans(const QString &target, const std::optional<QString> &output, EvalDiarizer diarizer)
{
    const SpanTarget resolved = resolveSpanTarget(target, fileSuffix(diarizer), nullptr);
    const QString path = output.value_or(resolved.defaultOutput);
    const QString audio = resolved.audio;
    runMainThreadTask([&] { return spansTask(diarizer, audio, path); });
}

QList<GalleryEntry> namedGallery(ModelContext &context)
{
    QList<Speaker> people;
    try {
        FetchDescriptor<Speaker> descriptor;
        descriptor.predicate = Predicate::equal(u"isNamed"_s, true) && Predicate::equal(u"isLocalUser"_s, false);
        people = context.fetch(descriptor);
    } catch (const std::exception &) {
        // An empty gallery would pass for an archive without prints.
        logLine(u"Не удалось прочитать людей из базы."_s);
        throw CommandExit{1};
    }
    QList<GalleryEntry> gallery;
    for (const Speaker &person : people) {
        QList<QList<float>> prints = person.voiceprintVectors();
        if (!prints.isEmpty())
            gallery.append(GalleryEntry{person.name(), std::move(prints)});
    }
    return gallery;
}

void exportGallery(const std::optional<QString> &output)
{
    const QList<GalleryEntry> gallery = namedGallery(readOnlyStore());
    const QString path = output.value_or(u"eval/gallery.json"_s);
    Json list = Json::array();
    qsizetype prints = 0;
    for (const GalleryEntry &entry : gallery) {
        list.push_back(toJson(entry));
        prints += entry.prints.size();
    }
    writeJSON(list, path);
    logLine(u"Галерея сохранена: "_s + path + u" ("_s + QString::number(gallery.size()) + u" чел., отпечатков "_s
            + QString::number(prints) + u')');
}

std::optional<QList<std::pair<double, double>>> parseRanges(const QByteArray &bytes)
{
    Json json;
    try {
        json = Json::parse(bytes.constBegin(), bytes.constEnd());
    } catch (const std::exception &) {
        return std::nullopt;
    }
    if (!json.is_array())
        return std::nullopt;
    QList<std::pair<double, double>> ranges;
    for (const Json &pair : json) {
        if (!pair.is_array() || pair.size() != 2 || !pair[0].is_number() || !pair[1].is_number())
            return std::nullopt;
        ranges.append({pair[0].get<double>(), pair[1].get<double>()});
    }
    return ranges;
}

void embedRanges(const QString &audio, const QString &ranges, const QString &output)
{
    if (!QFileInfo::exists(audio)) {
        logLine(u"Нет аудиофайла: "_s + audio);
        throw CommandExit{1};
    }
    std::optional<QList<std::pair<double, double>>> pairs;
    if (const std::optional<QByteArray> bytes = EvaluationFiles::readWhole(ranges))
        pairs = parseRanges(*bytes);
    if (!pairs) {
        logLine(u"Ожидался JSON вида [[start, end], …]: "_s + ranges);
        throw CommandExit{1};
    }
    const QString absolute = QFileInfo(audio).absoluteFilePath();
    const QList<std::pair<double, double>> list = *pairs;
    runMainThreadTask([&] { return embedTask(absolute, list, output); });
}

} // namespace sayloom::EvalHarness
