#include "evaluation/CorpusExport.h"

#include "capture/MeetingTrackFiles.h"
#include "diarization/BundledModels.h"
#include "diarization/DiarizationService.h"
#include "diarization/NemotronDiarizationService.h"
#include "diarization/NemotronModel.h"
#include "diarization/OfflineDiarizationService.h"
#include "entry/CommandLineOutput.h"
#include "entry/CommandRunStyles.h"
#include "evaluation/EvalFiles.h"
#include "evaluation/EvalHarness.h"
#include "evaluation/EvaluationStore.h"
#include "foundation/UnicodeText.h"
#include "foundation/UuidText.h"
#include "settings/AppSettings.h"
#include "store/ModelContext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <exception>

using namespace Qt::StringLiterals;

namespace sayloom::EvalHarness {

namespace {

QString quotedTitle(const QString &title)
{
    return u'«' + title + u'»';
}

QStringList folderEntries(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
    std::stable_sort(names.begin(), names.end(), plainStringLess);
    return names;
}

// Moves the file at `path` to the first free name of `path` + `suffix`, `path` + `suffix` + ".1",
// …; the name used, or none when the move failed.
std::optional<QString> setAside(const QString &path, const QString &suffix)
{
    QString target = path + suffix;
    for (int n = 1; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n)
        target = path + suffix + u'.' + QString::number(n);
    if (!QFile::rename(path, target))
        return std::nullopt;
    return target;
}

class ServiceDiarizer : public CorpusDiarizer {
public:
    ServiceDiarizer(EvalDiarizer diarizer, bool fresh) : m_diarizer(diarizer), m_fresh(fresh)
    {
        if (diarizer == EvalDiarizer::nemotron)
            m_nemotron = std::make_unique<NemotronDiarizationService>(m_pyannote, AppSettings::nemotronModelFolder());
        else if (diarizer == EvalDiarizer::offline)
            m_offline = std::make_unique<OfflineDiarizationService>();
    }

    QCoro::Task<QList<DiarizedSpan>> diarize(QString file) override
    {
        if (m_nemotron) {
            const NemotronOutput output = co_await m_nemotron->diarize(file);
            co_return output.spans;
        }
        if (m_offline)
            co_return co_await m_offline->diarize(file);
        co_return co_await m_pyannote.diarize(file, m_fresh);
    }

private:
    EvalDiarizer m_diarizer;
    bool m_fresh;
    DiarizationService m_pyannote;
    std::unique_ptr<NemotronDiarizationService> m_nemotron;
    std::unique_ptr<OfflineDiarizationService> m_offline;
};

QCoro::Task<> corpusSpanTask(QList<CorpusJob> jobs, QString folder, SpanMode mode, EvalDiarizer diarizer, bool fresh,
                             bool force)
{
    std::unique_ptr<CorpusDiarizer> engine = makeCorpusDiarizer(diarizer, fresh);
    co_await buildCorpusSpans(std::move(jobs), std::move(folder), std::move(mode), *engine, force);
}

} // namespace

CorpusSelection selectCorpusMeetings(ModelContext &context)
{
    QList<Meeting> meetings;
    try {
        meetings = context.fetch<Meeting>();
    } catch (const std::exception &) {
        logLine(u"Не удалось прочитать встречи из базы."_s);
        throw CommandExit{1};
    }
    std::stable_sort(meetings.begin(), meetings.end(), [](const Meeting &a, const Meeting &b) {
        return a.startedAt().secondsSince1970() < b.startedAt().secondsSince1970();
    });
    CorpusSelection selection;
    for (const Meeting &meeting : meetings) {
        QList<Speaker> farSide;
        for (const Utterance &line : liveModels(meeting.utterances())) {
            std::optional<Speaker> speaker = line.speaker();
            if (!speaker || !speaker->isLive() || speaker->isLocalUser())
                continue;
            if (std::none_of(farSide.cbegin(), farSide.cend(),
                             [&](const Speaker &known) { return known.id() == speaker->id(); }))
                farSide.append(*speaker);
        }
        const auto named = std::count_if(farSide.cbegin(), farSide.cend(), [](const Speaker &s) { return s.isNamed(); });
        if (named == 0) {
            ++selection.emptyOrWithoutNamed;
            continue;
        }
        if (named < farSide.size()) {
            ++selection.withUnnamed;
            continue;
        }
        GoldMeeting gold = makeGoldMeeting(meeting);
        QSet<QString> speakers;
        for (const GoldUtterance &line : gold.utterances)
            if (!line.isLocalUser)
                speakers.insert(line.speaker);
        CorpusJob job;
        job.id = gold.meetingID;
        job.token = gold.meetingID.left(8);
        job.title = gold.title;
        job.started = gold.startedAt;
        job.duration = gold.duration;
        job.speakers = speakers.size();
        job.utts = gold.utterances.size();
        job.url = MeetingTrackFiles::trackURL(meeting, MeetingTrackFiles::systemFileName);
        selection.jobs.append(job);
        selection.golds.append(std::move(gold));
    }
    // Every file of a meeting is named by its token: two meetings with one token would overwrite
    // each other's files, so the corpus is refused before anything is written.
    for (qsizetype i = 0; i < selection.jobs.size(); ++i) {
        for (qsizetype j = 0; j < i; ++j) {
            if (selection.jobs[j].token != selection.jobs[i].token)
                continue;
            logLine(u"✗ У встреч "_s + quotedTitle(selection.jobs[j].title) + u" ("_s + selection.jobs[j].id + u") и "_s
                    + quotedTitle(selection.jobs[i].title) + u" ("_s + selection.jobs[i].id + u") одно начало id "_s
                    + selection.jobs[i].token + u": их файлы в корпусе перезаписали бы друг друга."_s);
            throw CommandExit{1};
        }
    }
    return selection;
}

CorpusSelection buildCorpusJobs(const QString &folder, ModelContext &context)
{
    CorpusSelection selection = selectCorpusMeetings(context);
    QSet<QString> written;
    for (qsizetype i = 0; i < selection.jobs.size(); ++i) {
        const QString name = u"gold-"_s + selection.jobs[i].token + u".json"_s;
        writeGold(selection.golds[i], folder + u'/' + name);
        written.insert(name);
    }
    // A gold file of a meeting that is no longer chosen would still be read by the benchmark.
    for (const QString &name : folderEntries(folder)) {
        if (!name.startsWith(u"gold-"_s) || !name.endsWith(u".json"_s) || written.contains(name))
            continue;
        if (const std::optional<QString> target = setAside(folder + u'/' + name, u".stale"_s))
            logLine(u"  ⚠️ эталон встречи вне корпуса отложен в "_s + QFileInfo(*target).fileName());
    }
    return selection;
}

std::unique_ptr<CorpusDiarizer> makeCorpusDiarizer(EvalDiarizer diarizer, bool fresh)
{
    return std::make_unique<ServiceDiarizer>(diarizer, fresh);
}

QCoro::Task<SpanPassResult> buildCorpusSpans(QList<CorpusJob> jobs, QString folder, SpanMode mode,
                                             CorpusDiarizer &diarizer, bool force)
{
    SpanPassResult result;
    const int n = int(jobs.size());
    for (int index = 0; index < n; ++index) {
        const CorpusJob &job = jobs[index];
        const QString counter = u'[' + QString::number(index + 1) + u'/' + QString::number(n) + u"] "_s;
        const QString spansPath = folder + u"/spans-"_s + job.token + u".json"_s;
        CorpusEntry entry{job.id, job.token, job.title, job.started, job.duration, job.speakers, job.utts, false, 0};
        bool done = false;
        if (!force) {
            const ReadResult<SpanCache> cached = readSpanCache(spansPath);
            if (cached && !cached->spans.isEmpty() && SpanMode::parse(cached->registry) == mode) {
                ++result.reused;
                logLine(counter + quotedTitle(job.title) + u" — спаны из кэша ("_s
                        + QString::number(cached->spans.size()) + u')');
                entry.hasSpans = true;
                entry.spanCount = cached->spans.size();
                done = true;
            }
        }
        if (!done && !job.url) {
            logLine(counter + quotedTitle(job.title) + u" — нет системной дорожки, только gold"_s);
        } else if (!done) {
            logLine(counter + u"диаризация "_s + quotedTitle(job.title) + u'…');
            std::optional<QList<DiarizedSpan>> spans;
            QString failure;
            try {
                spans = co_await diarizer.diarize(*job.url);
            } catch (...) {
                failure = describeException(std::current_exception());
            }
            if (spans) {
                SpanCache cache;
                cache.source = *job.url;
                for (const DiarizedSpan &span : *spans)
                    cache.spans.append(cachedSpan(span));
                cache.registry = mode.sourceTag();
                writeSpanCache(cache, spansPath);
                ++result.diarized;
                entry.hasSpans = true;
                entry.spanCount = cache.spans.size();
                done = true;
            } else {
                logLine(u"  ⚠️ пропуск спанов "_s + quotedTitle(job.title) + u": "_s + failure);
                // A file of the requested mode stays what it is: a failure is no reason to lose it.
                if (QFileInfo::exists(spansPath)) {
                    const ReadResult<SpanCache> kept = readSpanCache(spansPath);
                    if (kept && SpanMode::parse(kept->registry) == mode) {
                        logLine(u"  спаны того же режима оставлены ("_s + QString::number(kept->spans.size()) + u')');
                        entry.hasSpans = true;
                        entry.spanCount = kept->spans.size();
                        done = true;
                    }
                }
            }
        }
        if (!done && QFileInfo::exists(spansPath)) {
            const std::optional<QString> target = setAside(spansPath, u".other-mode"_s);
            const QString name = target ? QFileInfo(*target).fileName() : QFileInfo(spansPath).fileName() + u".other-mode"_s;
            logLine(u"  ⚠️ спаны другого режима отложены в "_s + name + u" — пересобрать нечем"_s);
        }
        result.manifest.meetings.append(entry);
    }
    writeManifest(result.manifest, folder + u"/manifest.json"_s);
    const auto withSpans = std::count_if(result.manifest.meetings.cbegin(), result.manifest.meetings.cend(),
                                         [](const CorpusEntry &entry) { return entry.hasSpans; });
    logLine(u"Корпус сохранён в "_s + folder + u"/ — встреч: "_s + QString::number(result.manifest.meetings.size())
            + u", со спанами: "_s + QString::number(withSpans) + u" (переиспользовано "_s
            + QString::number(result.reused) + u", заново "_s + QString::number(result.diarized) + u")."_s);
    co_return result;
}

void exportCorpus(const QString &folder, bool force, bool fresh, EvalDiarizer diarizer)
{
    const SpanMode mode = SpanMode::requested(diarizer, fresh);
    const QStringList entries = folderEntries(folder);
    if (std::any_of(entries.cbegin(), entries.cend(), isSpanFileName) && detectCorpusDiarizer(folder) != diarizer) {
        logLine(u"✗ В "_s + folder + u"/ лежат спаны другого движка, а экспорт — "_s + mode.label() + u'.');
        logLine(u"  Корпуса разных движков живут в разных папках: укажи другую папку."_s);
        throw CommandExit{2};
    }
    if (diarizer == EvalDiarizer::nemotron) {
        try {
            NemotronModel::validate(AppSettings::nemotronModelFolder());
        } catch (...) {
            logLine(u"✗ Модели Nemotron нет: sayloom --install-diarizer-model <архив> или --fetch-diarizer-model"_s);
            throw CommandExit{1};
        }
    } else if (diarizer == EvalDiarizer::offline) {
        if (!OfflineDiarizationService().hasBundledModels()) {
            const QString place = BundledModels::modelsRoot().value_or(u"share/sayloom/Models"_s) + u'/'
                                  + BundledModels::offlineFolderName;
            logLine(u"✗ Моделей офлайн-диаризатора нет в папке ресурсов программы: "_s + place);
            throw CommandExit{1};
        }
    }
    const CorpusSelection selection = buildCorpusJobs(folder, readOnlyStore());
    logLine(u"Полностью размеченных встреч в корпусе: "_s + QString::number(selection.jobs.size()) + u" (исключено: "_s
            + QString::number(selection.withUnnamed) + u" с безымянными, "_s
            + QString::number(selection.emptyOrWithoutNamed) + u" пустых/без названных)."_s);
    logLine(u"Диаризация недостающих спанов (существующие переиспользуются)…"_s);
    if (diarizer == EvalDiarizer::pyannote)
        logLine(fresh ? u"Диаризатор: pyannote, реестр говорящих сбрасывается перед каждой встречей — спаны не "
                        u"зависят от порядка встреч."_s
                      : u"Диаризатор: pyannote, реестр говорящих переносится от встречи к встрече, как в "
                        u"приложении по умолчанию."_s);
    else
        logLine(u"Диаризатор: "_s + mode.label() + u" (без отката на pyannote — корпус мерит саму модель)."_s);
    const QList<CorpusJob> jobs = selection.jobs;
    runMainThreadTask([&] { return corpusSpanTask(jobs, folder, mode, diarizer, fresh, force); });
}

} // namespace sayloom::EvalHarness
