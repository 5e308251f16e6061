// The evaluation exports through the real program, run in a folder of their own on a store built
// here in the sandbox's data folder, with the offline diarizer's test models and a real track.

#include "ProgramProcess.h"
#include "TestSupport.h"

#include "evaluation/EvalFiles.h"
#include "recognition/Voiceprint.h"
#include "records/Records.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>

#include <sqlite3.h>

using namespace Qt::StringLiterals;
using namespace sayloom;
using sayloom::testing::EnvironmentVariable;
using sayloom::testing::RunResult;
using sayloom::testing::runProgram;
using sayloom::testing::Sandbox;

namespace {

const QUuid plannedId(u"3F2A9C1E-1111-4000-8000-000000000001"_s);
const QUuid quietId(u"5B000000-2222-4000-8000-000000000002"_s);
const QUuid mixedId(u"7C000000-3333-4000-8000-000000000003"_s);

QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QByteArray digest(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256) : QByteArray();
}

// Three meetings: "Планёрка" fully named with a system track, "Тихая" fully named without one,
// "Смешанная" with an unnamed voice. Two named people carry prints, the owner too.
void buildArchive(const Sandbox &sandbox)
{
    QDir().mkpath(sandbox.dataFolder() + u"/Recordings/planned"_s);
    ASSERT_TRUE(QFile::copy(sayloom::testing::testModelPath(u"jfk.wav"_s),
                            sandbox.dataFolder() + u"/Recordings/planned/system.m4a"_s));
    std::shared_ptr<ModelContainer> container = ModelContainer::open(ArchiveSchema::schema(), sandbox.storeFile());
    ModelContext &context = container->mainContext();
    auto person = [&](const QString &name, bool named, bool owner, int prints) {
        Speaker speaker(QUuid::createUuid(), name);
        speaker.setIsNamed(named);
        speaker.setIsLocalUser(owner);
        context.insert(speaker);
        QList<Voiceprint> list;
        for (int i = 0; i < prints; ++i)
            list.append(Voiceprint{QList<float>(8, float(i + 1)), std::nullopt});
        if (!list.isEmpty())
            speaker.setVoiceprints(list);
        return speaker;
    };
    const Speaker me = person(u"Я"_s, true, true, 4);
    const Speaker anna = person(u"Анна"_s, true, false, 2);
    const Speaker boris = person(u"Борис"_s, true, false, 6);
    person(u"Вера"_s, true, false, 0);
    const Speaker guest = person(u"Собеседник 1"_s, false, false, 3);
    auto meeting = [&](const QUuid &id, const QString &title, double started, const std::optional<QString> &folder,
                       const QList<std::tuple<double, double, QString, std::optional<Speaker>>> &lines) {
        Meeting record(id, title, Date(started), 11, u"done"_s, folder);
        context.insert(record);
        for (const auto &[start, end, text, speaker] : lines) {
            Utterance line(QUuid::createUuid(), start, end, text, std::nullopt, speaker);
            context.insert(line);
            line.setMeeting(record);
        }
    };
    meeting(plannedId, u"Планёрка"_s, 1'700'000'000, u"planned"_s,
            {{0, 3, u"Привет"_s, anna}, {3, 6, u"Здравствуйте"_s, boris}, {6, 8, u"Да"_s, me}, {8, 11, u"Хм"_s, std::nullopt}});
    meeting(quietId, u"Тихая"_s, 1'690'000'000, std::nullopt, {{0, 2, u"Раз"_s, anna}});
    meeting(mixedId, u"Смешанная"_s, 1'710'000'000, std::nullopt, {{0, 2, u"Раз"_s, anna}, {2, 4, u"Два"_s, guest}});
    context.save();
}

struct EvaluationSandbox {
    Sandbox sandbox;
    EnvironmentVariable resources{"SAYLOOM_RESOURCE_DIR",
                                  sayloom::testing::placeDiarizerModels(sandbox.path(u"share/sayloom"_s))};
    EvaluationSandbox()
    {
        QDir().mkpath(sandbox.path(u"work"_s));
        sandbox.setWorkingDirectory(sandbox.path(u"work"_s));
    }
    QString work(const QString &relative) const { return sandbox.path(u"work/"_s + relative); }
};

} // namespace

TEST(EvaluationCommands, CorpusExportBuildsAFolderThatASecondRunReuses)
{
    EvaluationSandbox set;
    const Sandbox &sandbox = set.sandbox;
    buildArchive(sandbox);
    const QByteArray store = digest(sandbox.storeFile());

    const RunResult first = runProgram(sandbox, {u"--export-corpus"_s, u"--diarizer"_s, u"offline"_s});
    ASSERT_TRUE(first.finished);
    ASSERT_EQ(first.exitCode, 0) << first.standardError.toStdString();
    EXPECT_TRUE(first.standardError.contains(
        u"Полностью размеченных встреч в корпусе: 2 (исключено: 1 с безымянными, 0 пустых/без названных).\n"_s))
        << first.standardError.toStdString();
    EXPECT_TRUE(first.standardError.contains(u"[1/2] «Тихая» — нет системной дорожки, только gold\n"_s));
    EXPECT_TRUE(first.standardError.contains(u"[2/2] диаризация «Планёрка»…\n"_s));
    EXPECT_TRUE(first.standardError.contains(u"(без отката на pyannote — корпус мерит саму модель).\n"_s));
    EXPECT_TRUE(first.standardError.endsWith(u"Корпус сохранён в corpus/ — встреч: 2, со спанами: 1 (переиспользовано 0, заново 1).\n"_s))
        << first.standardError.toStdString();

    const EvalHarness::ReadResult<EvalHarness::CorpusManifest> manifest =
        EvalHarness::readManifest(set.work(u"corpus/manifest.json"_s));
    ASSERT_TRUE(manifest);
    ASSERT_EQ(manifest->meetings.size(), 2);
    EXPECT_EQ(manifest->meetings[0].token, u"5B000000"_s);
    EXPECT_FALSE(manifest->meetings[0].hasSpans);
    const EvalHarness::CorpusEntry &planned = manifest->meetings[1];
    EXPECT_EQ(planned.token, u"3F2A9C1E"_s);
    EXPECT_EQ(planned.systemSpeakers, 3); // Анна, Борис and "?"
    EXPECT_EQ(planned.utterances, 4);
    EXPECT_TRUE(planned.hasSpans);
    const EvalHarness::ReadResult<EvalHarness::GoldMeeting> gold = EvalHarness::readGold(set.work(u"corpus/gold-3F2A9C1E.json"_s));
    ASSERT_TRUE(gold);
    EXPECT_EQ(gold->utterances.size(), 4);
    EXPECT_EQ(gold->utterances[2].speaker, u"Я"_s);
    EXPECT_TRUE(gold->utterances[2].isLocalUser);
    EXPECT_EQ(QFileInfo(set.work(u"corpus"_s)).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

    const RunResult second = runProgram(sandbox, {u"--export-corpus"_s, u"corpus"_s, u"--diarizer"_s, u"offline"_s});
    ASSERT_EQ(second.exitCode, 0) << second.standardError.toStdString();
    EXPECT_TRUE(second.standardError.contains(u"[2/2] «Планёрка» — спаны из кэша ("_s + QString::number(planned.spanCount)
                                              + u")\n"_s))
        << second.standardError.toStdString();
    EXPECT_TRUE(second.standardError.contains(u"(переиспользовано 1, заново 0).\n"_s));

    // Another engine into the same folder is refused before anything is written.
    const QByteArray manifestBytes = digest(set.work(u"corpus/manifest.json"_s));
    const RunResult other = runProgram(sandbox, {u"--export-corpus"_s, u"--diarizer"_s, u"pyannote"_s});
    EXPECT_EQ(other.exitCode, 2);
    EXPECT_TRUE(other.standardError.startsWith(u"✗ В corpus/ лежат спаны другого движка, а экспорт — pyannote, реестр "
                                               u"переносился между встречами.\n"_s))
        << other.standardError.toStdString();
    const RunResult badChoice = runProgram(sandbox, {u"--export-corpus"_s, u"--diarizer"_s, u"whisper"_s});
    EXPECT_EQ(badChoice.exitCode, 2);
    EXPECT_EQ(badChoice.standardError, u"--diarizer: ожидается offline, nemotron или pyannote, получено «whisper»\n"_s);
    EXPECT_EQ(digest(set.work(u"corpus/manifest.json"_s)), manifestBytes);
    EXPECT_EQ(digest(sandbox.storeFile()), store);
}

TEST(EvaluationCommands, CorpusExportRefusalsLeaveTheFolderAsItWas)
{
    EvaluationSandbox set;
    const Sandbox &sandbox = set.sandbox;
    // No models: nothing is read or written.
    EnvironmentVariable noModels("SAYLOOM_RESOURCE_DIR", sandbox.path(u"empty"_s));
    const RunResult missing = runProgram(sandbox, {u"--export-corpus"_s, u"--diarizer"_s, u"offline"_s});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.standardError.startsWith(u"✗ Моделей офлайн-диаризатора нет"_s)) << missing.standardError.toStdString();
    EXPECT_FALSE(QFileInfo::exists(set.work(u"corpus"_s)));

    // A store that cannot be read: the old manifest stays.
    ASSERT_TRUE(sayloom::testing::placeUnreadableStore(sandbox));
    EvalHarness::writeManifest({}, set.work(u"old/manifest.json"_s));
    const QByteArray before = digest(set.work(u"old/manifest.json"_s));
    const RunResult unreadable = runProgram(sandbox, {u"--export-corpus"_s, u"old"_s});
    EXPECT_EQ(unreadable.exitCode, 1);
    EXPECT_EQ(digest(set.work(u"old/manifest.json"_s)), before);
    EXPECT_EQ(QDir(set.work(u"old"_s)).entryList(QDir::Files), QStringList{u"manifest.json"_s});
}

TEST(EvaluationCommands, SingleMeetingExportsAndTheGallery)
{
    EvaluationSandbox set;
    const Sandbox &sandbox = set.sandbox;
    buildArchive(sandbox);
    const QByteArray store = digest(sandbox.storeFile());

    const RunResult gold = runProgram(sandbox, {u"--export-meeting"_s, u"3f2a"_s, u"--force"_s});
    ASSERT_EQ(gold.exitCode, 0) << gold.standardError.toStdString();
    EXPECT_EQ(gold.standardError, u"Эталон сохранён: eval/gold-3F2A9C1E.json\n"
                                  u"  реплик всего: 4 (системных: 3, локальный «Я»: 1)\n"
                                  u"  системных спикеров (для оценки движка): 3\n"_s);
    EXPECT_EQ(EvalHarness::readGold(set.work(u"eval/gold-3F2A9C1E.json"_s))->title, u"Планёрка"_s);
    const RunResult named = runProgram(sandbox, {u"--export-meeting"_s, u"5b"_s, u"out/x.json"_s});
    EXPECT_EQ(named.exitCode, 0);
    EXPECT_TRUE(QFileInfo::exists(set.work(u"out/x.json"_s)));

    struct Refusal {
        QStringList arguments;
        QString error;
    };
    const QList<Refusal> refusals = {
        {{u"--export-meeting"_s, u"ff"_s}, u"Встреча с id, начинающимся на «ff», не найдена.\n"_s},
        {{u"--export-meeting"_s, u""_s}, u"Префикс «» неоднозначен (3 встреч). Уточни.\n"_s},
        {{u"--export-spans"_s, u"5b"_s}, u"У встречи «Тихая» нет системной дорожки (system.m4a) на диске.\n"_s},
        {{u"--export-gallery"_s, u"plain/g.json"_s}, u"Не удалось записать plain/g.json: "_s},
    };
    ASSERT_TRUE(QFile(set.work(u"plain"_s)).open(QIODevice::WriteOnly));
    for (const Refusal &refusal : refusals) {
        const RunResult run = runProgram(sandbox, refusal.arguments);
        EXPECT_EQ(run.exitCode, 1) << refusal.arguments.join(u' ').toStdString();
        EXPECT_TRUE(run.standardError.startsWith(refusal.error)) << run.standardError.toStdString();
    }

    const RunResult spans = runProgram(sandbox, {u"--export-spans"_s, u"3F2A"_s, u"--diarizer"_s, u"offline"_s});
    ASSERT_EQ(spans.exitCode, 0) << spans.standardError.toStdString();
    EXPECT_TRUE(spans.standardError.startsWith(u"Диаризация system.m4a (offline)…\nСпаны сохранены: eval/spans-3F2A9C1E-offline.json\n"_s))
        << spans.standardError.toStdString();
    const EvalHarness::ReadResult<EvalHarness::SpanCache> cache =
        EvalHarness::readSpanCache(set.work(u"eval/spans-3F2A9C1E-offline.json"_s));
    ASSERT_TRUE(cache);
    EXPECT_TRUE(cache->registry->startsWith(u"offline:"_s));
    EXPECT_TRUE(cache->registry->endsWith(u"+g1.0"_s));
    EXPECT_EQ(cache->source, sandbox.dataFolder() + u"/Recordings/planned/system.m4a"_s);

    const QString loose = set.work(u"a.b.wav"_s);
    ASSERT_TRUE(QFile::copy(sayloom::testing::testModelPath(u"jfk.wav"_s), loose));
    const RunResult file = runProgram(sandbox, {u"--export-spans"_s, loose, u"--diarizer"_s, u"offline"_s});
    EXPECT_EQ(file.exitCode, 0) << file.standardError.toStdString();
    EXPECT_TRUE(QFileInfo::exists(set.work(u"eval/spans-a.b-offline.json"_s)));

    const RunResult gallery = runProgram(sandbox, {u"--export-gallery"_s});
    ASSERT_EQ(gallery.exitCode, 0) << gallery.standardError.toStdString();
    EXPECT_EQ(gallery.standardError, u"Галерея сохранена: eval/gallery.json (2 чел., отпечатков 8)\n"_s);
    const EvalHarness::Json entries =
        EvalHarness::Json::parse(readText(set.work(u"eval/gallery.json"_s)).toStdString());
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(digest(sandbox.storeFile()), store);
}

TEST(EvaluationCommands, RangeEmbeddings)
{
    EvaluationSandbox set;
    const Sandbox &sandbox = set.sandbox;
    const QString audio = sayloom::testing::testModelPath(u"jfk.wav"_s);
    auto ranges = [&](const QByteArray &json) {
        QFile file(set.work(u"r.json"_s));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(json);
    };

    const RunResult usage = runProgram(sandbox, {u"--embed-ranges"_s, audio, u"r.json"_s});
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_EQ(usage.standardError, u"usage: --embed-ranges <audio> <ranges.json> <out.json>\n"_s);
    const RunResult noAudio = runProgram(sandbox, {u"--embed-ranges"_s, u"нет.wav"_s, u"r.json"_s, u"o.json"_s});
    EXPECT_EQ(noAudio.exitCode, 1);
    EXPECT_EQ(noAudio.standardError, u"Нет аудиофайла: нет.wav\n"_s);
    for (const QByteArray &bad : {QByteArray("[[1, 2, 3]]"), QByteArray("[[1]]"), QByteArray("{}"), QByteArray("текст")}) {
        ranges(bad);
        const RunResult run = runProgram(sandbox, {u"--embed-ranges"_s, audio, u"r.json"_s, u"o.json"_s});
        EXPECT_EQ(run.exitCode, 1) << bad.toStdString();
        EXPECT_EQ(run.standardError, u"Ожидался JSON вида [[start, end], …]: r.json\n"_s);
        EXPECT_FALSE(QFileInfo::exists(set.work(u"o.json"_s)));
    }

    // Short, reversed, clipped at both ends, whole.
    ranges("[[0, 0.5], [5, 3], [-2, 3], [9, 400], [1, 4]]");
    const RunResult run = runProgram(sandbox, {u"--embed-ranges"_s, audio, u"r.json"_s, u"out/o.json"_s});
    ASSERT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    EXPECT_TRUE(run.standardError.endsWith(u"Отпечатков: 3 из 5 → out/o.json\n"_s)) << run.standardError.toStdString();
    const EvalHarness::Json list = EvalHarness::Json::parse(readText(set.work(u"out/o.json"_s)).toStdString());
    ASSERT_EQ(list.size(), 5u);
    EXPECT_TRUE(list[0].is_null());
    EXPECT_TRUE(list[1].is_null());
    for (int i : {2, 3, 4})
        EXPECT_TRUE(list[i].is_array() && !list[i].empty()) << i;
}

TEST(EvaluationCommands, ProbesReportTheirCandidatesAndWriteTheDump)
{
    EvaluationSandbox set;
    const Sandbox &sandbox = set.sandbox;
    buildArchive(sandbox);
    const QByteArray store = digest(sandbox.storeFile());

    // The lines carry no embeddings, so there are no speaker centroids and nothing to scan.
    EnvironmentVariable dump("SL_CP_DUMP", std::nullopt);
    const RunResult changes = runProgram(sandbox, {u"--changepoint"_s, u"3f2a"_s});
    ASSERT_EQ(changes.exitCode, 0) << changes.standardError.toStdString();
    EXPECT_EQ(changes.standardError, u"Встреча «Планёрка»: кандидатов ≥3.0s = 3, окон = 12, спикеров = 0\n"
                                     u"Пороги: thresh=0.45 minSide=1.0 margin=0.08 win=1.5/0.75\n"
                                     u"Эмбеддинг окон (один проход)…\n"
                                     u"\nИтого: split при thresh=0.45 = 0 из 3 кандидатов; дамп scan'ов (0) → eval/cp-3f2a.json\n"_s);
    EXPECT_EQ(readText(set.work(u"eval/cp-3f2a.json"_s)), u"[]\n"_s);

    struct Refusal {
        QStringList arguments;
        const char *variable;
        QString value;
        QString error;
    };
    const QList<Refusal> refusals = {
        {{u"--changepoint"_s, u"5b"_s}, "SL_CP_CENTROIDS", u"speakers"_s, u"У встречи «Тихая» нет системной дорожки.\n"_s},
        {{u"--changepoint"_s, u"3f2a"_s}, "SL_CP_CENTROIDS", u"clusters"_s,
         u"SL_CP_SPANS: не читается кэш спанов нет.json\n"_s},
        {{u"--window-gallery"_s, u"5b"_s}, "SL_CP_CENTROIDS", u"speakers"_s, u"Нет системной дорожки.\n"_s},
    };
    EnvironmentVariable spans("SL_CP_SPANS", u"нет.json"_s);
    for (const Refusal &refusal : refusals) {
        EnvironmentVariable variable(refusal.variable, refusal.value);
        const RunResult run = runProgram(sandbox, refusal.arguments);
        EXPECT_EQ(run.exitCode, 1) << refusal.arguments.join(u' ').toStdString();
        EXPECT_TRUE(run.standardError.endsWith(refusal.error)) << run.standardError.toStdString();
    }

    const RunResult gallery = runProgram(sandbox, {u"--window-gallery"_s, u"3F2A9C1E"_s});
    ASSERT_EQ(gallery.exitCode, 0) << gallery.standardError.toStdString();
    EXPECT_TRUE(gallery.standardError.startsWith(u"Встреча «Планёрка»: галерея=2 чел., кандидатов ≥2.0s=3, окон=12\n"
                                                 u"Эмбеддинг окон…\n"_s))
        << gallery.standardError.toStdString();
    EXPECT_TRUE(gallery.standardError.contains(u"\nПары (метка → найденный): "_s));
    EXPECT_EQ(digest(sandbox.storeFile()), store);
}

TEST(EvaluationCommands, TheStoreIsReadBesideItsHolderAndNeverMigrated)
{
    EvaluationSandbox set;
    const Sandbox &sandbox = set.sandbox;
    buildArchive(sandbox);
    {
        // Another connection holds the store (as the running application would) with a write
        // transaction open: the export reads what was saved and changes nothing.
        std::shared_ptr<ModelContainer> holder = ModelContainer::open(ArchiveSchema::schema(), sandbox.storeFile());
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(sandbox.storeFile().toUtf8().constData(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        const QByteArray before = digest(sandbox.storeFile());
        const RunResult run = runProgram(sandbox, {u"--export-meeting"_s, u"3f2a"_s});
        EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
        EXPECT_EQ(digest(sandbox.storeFile()), before);
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }

    // A store of an older schema version is refused, not migrated.
    const std::optional<int> version = ModelContainer::storedVersion(sandbox.storeFile());
    ASSERT_TRUE(version);
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(sandbox.storeFile().toUtf8().constData(), &db), SQLITE_OK);
        const QByteArray sql = "UPDATE Z_METADATA SET ZVALUE = " + QByteArray::number(*version - 1)
                               + " WHERE ZKEY = 'schemaVersion'";
        ASSERT_EQ(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    const QByteArray older = digest(sandbox.storeFile());
    const RunResult refused = runProgram(sandbox, {u"--export-meeting"_s, u"3f2a"_s, set.work(u"older.json"_s)});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_FALSE(QFileInfo::exists(set.work(u"older.json"_s)));
    EXPECT_EQ(digest(sandbox.storeFile()), older);
    EXPECT_EQ(ModelContainer::storedVersion(sandbox.storeFile()), *version - 1);
}
