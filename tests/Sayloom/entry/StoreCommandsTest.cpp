// The store through the real program: the graphical launch opening it, and the repair commands
// on a store built here with the archive's own records, in the sandbox's data folder.

#include "ProgramProcess.h"
#include "TestSupport.h"

#include "entry/LaunchStore.h"
#include "records/Records.h"
#include "settings/PersistentSettingsStore.h"
#include "storage/PersistenceController.h"
#include "storage/StoreHealth.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <sqlite3.h>

#include <memory>

using namespace Qt::StringLiterals;
using namespace sayloom;
using sayloom::testing::ProgramProcess;
using sayloom::testing::RunResult;
using sayloom::testing::runProgram;
using sayloom::testing::Sandbox;
using sayloom::testing::waitUntil;

namespace {

int snapshotCount(const Sandbox &sandbox)
{
    const QStringList entries = QDir(sandbox.dataFolder() + u"/Backups"_s).entryList(QDir::Files);
    return int(PersistenceController::snapshotStamps(entries, u"default.store"_s).size());
}

// The archive the repairs work on:
// - "Созвон с клиентом" still lists Пётр, who has no line in it (a ghost);
// - Анна Петрова carries a proper name but lost the named flag;
// - Иван Смирнов exists three times (5, 12 and 12 lines; the oldest of the two busiest stays);
// - placeholders ("Собеседник 2", "я") and the owner Олег, none of them a candidate.
void buildArchive(const Sandbox &sandbox)
{
    QDir().mkpath(sandbox.dataFolder());
    std::shared_ptr<ModelContainer> container = ModelContainer::open(ArchiveSchema::schema(), sandbox.storeFile());
    ModelContext &context = container->mainContext();
    auto person = [&](const QString &name, bool isNamed, bool isLocalUser = false, Date createdAt = Date(1.7e9)) {
        Speaker record(QUuid::createUuid(), name, std::nullopt, std::nullopt, isNamed, isLocalUser, -1, createdAt);
        context.insert(record);
        return record;
    };
    double startedAt = 1.7e9;
    auto meeting = [&](const QString &title) {
        Meeting record(QUuid::createUuid(), title, Date(startedAt += 3600), 600.0, u"done"_s);
        context.insert(record);
        return record;
    };
    auto lines = [&](const Meeting &owner, const Speaker &by, int count) {
        for (int i = 0; i < count; ++i) {
            Utterance line(QUuid::createUuid(), i, i + 1.0, u"реплика"_s);
            line.setMeeting(owner);
            line.setSpeaker(by);
            context.insert(line);
        }
    };

    const Speaker olga = person(u"Ольга"_s, true);
    const Speaker petr = person(u"Пётр"_s, true);
    const Speaker anna = person(u"Анна Петрова"_s, false);
    const Speaker ivanFew = person(u"Иван Смирнов"_s, false, false, Date(1.7e9));
    const Speaker ivanOldest = person(u" иван смирнов "_s, false, false, Date(1.6e9));
    const Speaker ivanNewer = person(u"ИВАН СМИРНОВ"_s, false, false, Date(1.65e9));
    const Speaker placeholder = person(u"Собеседник 2"_s, false);
    const Speaker me = person(u"я"_s, false);
    person(u"Олег"_s, false, true);

    Meeting call = meeting(u"Созвон с клиентом"_s);
    lines(call, olga, 3);
    call.setParticipantSpeakers({olga, petr});

    Meeting retro = meeting(u"Ретро"_s);
    lines(retro, anna, 2);
    retro.setParticipantSpeakers({anna});

    Meeting standup = meeting(u"Планёрка"_s);
    lines(standup, ivanFew, 5);
    lines(standup, ivanOldest, 12);
    lines(standup, ivanNewer, 12);
    lines(standup, placeholder, 1);
    lines(standup, me, 1);
    standup.setParticipantSpeakers({ivanFew, ivanOldest, ivanNewer, placeholder, me});
    context.save();
}

// Every row of every table of the store file, as text, sorted.
QStringList storeRows(const QString &path)
{
    QStringList rows;
    sqlite3 *database = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &database, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(database);
        return {u"unreadable"_s};
    }
    QStringList tables;
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(database, "SELECT name FROM sqlite_master WHERE type = 'table'", -1, &statement, nullptr);
    while (sqlite3_step(statement) == SQLITE_ROW)
        tables.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0))));
    sqlite3_finalize(statement);
    for (const QString &table : tables) {
        const QByteArray query = "SELECT * FROM \"" + table.toUtf8() + '"';
        sqlite3_prepare_v2(database, query.constData(), -1, &statement, nullptr);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            QStringList columns{table};
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                if (sqlite3_column_type(statement, i) == SQLITE_NULL) {
                    columns.append(u"NULL"_s);
                    continue;
                }
                const QByteArray bytes(static_cast<const char *>(sqlite3_column_blob(statement, i)),
                                       sqlite3_column_bytes(statement, i));
                columns.append(QString::fromLatin1(bytes.toHex()));
            }
            rows.append(columns.join(u'|'));
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(database);
    rows.sort();
    return rows;
}

// The store as the commands left it, read through the archive's records.
class StoreReader {
public:
    explicit StoreReader(const Sandbox &sandbox)
        : m_container(ModelContainer::open(ArchiveSchema::schema(), sandbox.storeFile()))
    {
    }
    QList<Speaker> people() { return m_container->mainContext().fetch(FetchDescriptor<Speaker>{}); }
    std::optional<Speaker> person(const QString &name)
    {
        for (const Speaker &speaker : people()) {
            if (speaker.name() == name)
                return speaker;
        }
        return std::nullopt;
    }
    QStringList participants(const QString &title)
    {
        for (const Meeting &meeting : m_container->mainContext().fetch(FetchDescriptor<Meeting>{})) {
            if (meeting.title() != title)
                continue;
            QStringList names;
            for (const Speaker &speaker : meeting.participantSpeakers())
                names.append(speaker.name());
            names.sort();
            return names;
        }
        return {};
    }
    qint64 linesOf(const Speaker &speaker)
    {
        FetchDescriptor<Utterance> request;
        request.predicate = Predicate::equal(u"speaker.id"_s, speaker.id());
        return m_container->mainContext().fetchCount(request);
    }

private:
    std::shared_ptr<ModelContainer> m_container;
};

const QString dryRunNote = u"Это пробный прогон — ничего не изменено. Повторите без --dry-run.\n"_s;

class RepairCommands : public ::testing::Test {
protected:
    void SetUp() override { buildArchive(sandbox); }

    RunResult run(const QStringList &arguments)
    {
        RunResult result = runProgram(sandbox, arguments);
        EXPECT_TRUE(result.finished);
        return result;
    }

    Sandbox sandbox;
};

TEST_F(RepairCommands, GhostParticipantsAreRemovedAfterASnapshot)
{
    const RunResult first = run({u"--repair-participants"_s});
    EXPECT_EQ(first.exitCode, 0) << first.standardError.toStdString();
    EXPECT_EQ(first.standardOutput, u"Проверено встреч: 3, исправлено: 1, снято призраков: 1\n"
                                    u"  «Созвон с клиентом»: убраны Пётр\n"_s);
    EXPECT_EQ(snapshotCount(sandbox), 1);
    {
        StoreReader store(sandbox);
        EXPECT_EQ(store.participants(u"Созвон с клиентом"_s), QStringList{u"Ольга"_s});
        // The person stays; only the meeting forgets them.
        EXPECT_TRUE(store.person(u"Пётр"_s).has_value());
    }

    // Nothing left to mend: the snapshot is still asked for, and nothing is saved.
    const QStringList before = storeRows(sandbox.storeFile());
    const RunResult second = run({u"--repair-participants"_s});
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(second.standardOutput, u"Проверено встреч: 3, исправлено: 0, снято призраков: 0\n"
                                     u"ПРИЗРАЧНЫХ УЧАСТНИКОВ НЕ НАЙДЕНО ✅\n"_s);
    EXPECT_EQ(storeRows(sandbox.storeFile()), before);
}

TEST_F(RepairCommands, NamedFlagsDryRunChangesNothingAndTheRealRunRestoresThem)
{
    const QString names = u"  %1: « иван смирнов »\n  %1: «Анна Петрова»\n  %1: «ИВАН СМИРНОВ»\n  %1: «Иван Смирнов»\n"_s;
    const QStringList before = storeRows(sandbox.storeFile());
    // 3 meetings, 9 people, 36 lines and the participant rows, at least.
    ASSERT_GE(before.size(), 48) << before.join(u'\n').toStdString();

    const RunResult dry = run({u"--repair-named-speakers"_s, u"--dry-run"_s});
    EXPECT_EQ(dry.exitCode, 0) << dry.standardError.toStdString();
    EXPECT_EQ(dry.standardOutput, u"Проверено людей: 9, с именем но без флага: 4\n"_s + names.arg(u"нашлось"_s) + dryRunNote);
    EXPECT_EQ(storeRows(sandbox.storeFile()), before);
    EXPECT_EQ(snapshotCount(sandbox), 0);

    // "--dry-run" counts anywhere on the line.
    const RunResult dryFirst = run({u"--dry-run"_s, u"--repair-named-speakers"_s});
    EXPECT_EQ(dryFirst.standardOutput, dry.standardOutput);
    EXPECT_EQ(storeRows(sandbox.storeFile()), before);

    const RunResult real = run({u"--repair-named-speakers"_s});
    EXPECT_EQ(real.exitCode, 0) << real.standardError.toStdString();
    EXPECT_EQ(real.standardOutput, u"Проверено людей: 9, с именем но без флага: 4\n"_s + names.arg(u"восстановлено"_s)
                                       + u"Готово. Одинаковые имена могли задвоиться — сведите дубли вручную в «Люди».\n"_s);
    EXPECT_EQ(snapshotCount(sandbox), 1);
    {
        StoreReader store(sandbox);
        for (const QString &name : {u"Анна Петрова"_s, u" иван смирнов "_s, u"ИВАН СМИРНОВ"_s, u"Иван Смирнов"_s})
            EXPECT_TRUE(store.person(name)->isNamed()) << name.toStdString();
        for (const QString &name : {u"Собеседник 2"_s, u"я"_s, u"Олег"_s})
            EXPECT_FALSE(store.person(name)->isNamed()) << name.toStdString();
    }

    const RunResult again = run({u"--repair-named-speakers"_s});
    EXPECT_EQ(again.standardOutput, u"Проверено людей: 9, с именем но без флага: 0\nПОТЕРЯННЫХ ИМЁН НЕ НАЙДЕНО ✅\n"_s);
    EXPECT_EQ(snapshotCount(sandbox), 1);
}

TEST_F(RepairCommands, RestorePersonDryRunPlansEveryKindOfName)
{
    const QStringList before = storeRows(sandbox.storeFile());
    const RunResult dry = run({u"--restore-person"_s, u"иван смирнов"_s, u"Анна Петрова"_s, u"Ольга"_s, u"Я"_s,
                               u"Собеседник 2"_s, u"Мария Кюри"_s, u"Олег"_s, u"--dry-run"_s});
    EXPECT_EQ(dry.exitCode, 0) << dry.standardError.toStdString();
    EXPECT_EQ(dry.standardOutput,
              u"  « иван смирнов »: реплик 29, схлопнётся записей: 3 → 1, вернётся в «Люди»\n"
              u"  «Анна Петрова»: реплик 2, вернётся в «Люди»\n"
              u"  «Ольга»: реплик 3, уже в порядке, ничего не требуется\n"
              u"  «Я»: это плейсхолдер («Я»/«Собеседник N»), а не имя — восстановлению не подлежит\n"
              u"  «Собеседник 2»: это плейсхолдер («Я»/«Собеседник N»), а не имя — восстановлению не подлежит\n"
              u"  «Мария Кюри»: НЕ НАЙДЕН — этим именем не названа ни одна строка (записи владельца не считаются)\n"
              u"  «Олег»: НЕ НАЙДЕН — этим именем не названа ни одна строка (записи владельца не считаются)\n"_s
                  + dryRunNote);
    EXPECT_EQ(storeRows(sandbox.storeFile()), before);
    EXPECT_EQ(snapshotCount(sandbox), 0);

    // Names after an option are not read, but "--dry-run" still counts.
    const RunResult firstOnly = run({u"--restore-person"_s, u"Ольга"_s, u"--dry-run"_s, u"иван смирнов"_s});
    EXPECT_EQ(firstOnly.standardOutput, u"  «Ольга»: реплик 3, уже в порядке, ничего не требуется\n"_s + dryRunNote);
    EXPECT_EQ(storeRows(sandbox.storeFile()), before);
}

TEST_F(RepairCommands, RestorePersonFoldsTheDuplicatesIntoOneNamedRecord)
{
    const RunResult real = run({u"--restore-person"_s, u"Иван Смирнов"_s, u"Ольга"_s});
    EXPECT_EQ(real.exitCode, 0) << real.standardError.toStdString();
    EXPECT_EQ(real.standardOutput, u"  « иван смирнов »: реплик 29, схлопнуто записей: 3 → 1, возвращён в «Люди»\n"
                                   u"  «Ольга»: реплик 3, уже в порядке, ничего не требуется\n"_s);
    EXPECT_EQ(snapshotCount(sandbox), 1);
    StoreReader store(sandbox);
    EXPECT_FALSE(store.person(u"Иван Смирнов"_s).has_value());
    EXPECT_FALSE(store.person(u"ИВАН СМИРНОВ"_s).has_value());
    const std::optional<Speaker> kept = store.person(u" иван смирнов "_s);
    ASSERT_TRUE(kept.has_value());
    EXPECT_TRUE(kept->isNamed());
    EXPECT_EQ(store.linesOf(*kept), 29);
    EXPECT_EQ(store.people().size(), 7);
}

TEST_F(RepairCommands, ASaveThatFailsChangesNothingAndEndsWithStatusOne)
{
    const QStringList before = storeRows(sandbox.storeFile());
    // Another program holds the store's write lock longer than the store waits for it.
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(sandbox.storeFile()).constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    const RunResult failed = run({u"--repair-named-speakers"_s});
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(failed.standardOutput, QString());
    EXPECT_TRUE(failed.standardError.contains(u"\nИсправление не сохранено, изменения отменены: "_s))
        << failed.standardError.toStdString();
    EXPECT_EQ(storeRows(sandbox.storeFile()), before);
}

struct UsageCase {
    const char *name;
    QStringList arguments;
};

void PrintTo(const UsageCase &c, std::ostream *out)
{
    *out << c.name;
}

class RestorePersonUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(RestorePersonUsage, IsWrittenBeforeAnyStoreAccess)
{
    Sandbox sandbox;
    const RunResult result = runProgram(sandbox, GetParam().arguments);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.standardOutput, QString());
    EXPECT_EQ(result.standardError, u"Использование: --restore-person \"Имя Фамилия\" [\"Ещё имя\" …] [--dry-run]\n"_s);
    EXPECT_FALSE(QFileInfo::exists(sandbox.dataFolder()));
}

INSTANTIATE_TEST_SUITE_P(
    Table, RestorePersonUsage,
    ::testing::Values(UsageCase{"LastArgument", {u"--restore-person"_s}},
                      UsageCase{"FollowedByAnOption", {u"--restore-person"_s, u"--dry-run"_s, u"Ольга"_s}},
                      UsageCase{"FollowedByForce", {u"--restore-person"_s, u"--force"_s}}),
    [](const ::testing::TestParamInfo<UsageCase> &info) { return std::string(info.param.name); });

TEST_F(RepairCommands, AreRefusedWhileTheApplicationRunsUnlessForced)
{
    ProgramProcess running(sandbox, {});
    ASSERT_TRUE(running.waitForError(u"perf launch.storeOpenAndSnapshot "_s)) << running.standardError().toStdString();
    const QStringList before = storeRows(sandbox.storeFile());

    for (const QStringList &arguments : {QStringList{u"--repair-participants"_s}, QStringList{u"--repair-named-speakers"_s},
                                         QStringList{u"--restore-person"_s, u"Ольга"_s}}) {
        const RunResult refused = run(arguments);
        EXPECT_EQ(refused.exitCode, 1) << arguments.first().toStdString();
        EXPECT_EQ(refused.standardOutput, QString());
        EXPECT_TRUE(refused.standardError.startsWith(u"Sayloom сейчас запущен."_s)) << refused.standardError.toStdString();
    }
    EXPECT_EQ(storeRows(sandbox.storeFile()), before);

    const RunResult forced = run({u"--repair-participants"_s, u"--force"_s});
    EXPECT_EQ(forced.exitCode, 0) << forced.standardError.toStdString();
    EXPECT_TRUE(forced.standardError.startsWith(u"⚠️  Sayloom запущен — продолжаю из-за --force.\n"_s));
    EXPECT_TRUE(forced.standardOutput.startsWith(u"Проверено встреч: 3, исправлено: 1, снято призраков: 1\n"_s))
        << forced.standardOutput.toStdString();
}

// ---- The graphical launch ---------------------------------------------------------------------

TEST(LaunchStore, AFirstLaunchCreatesTheStoreAndItsStamp)
{
    Sandbox sandbox;
    ProgramProcess program(sandbox, {});
    ASSERT_TRUE(program.waitForError(u"perf launch.storeOpenAndSnapshot "_s)) << program.standardError().toStdString();
    const QString error = program.standardError();
    EXPECT_TRUE(QFileInfo(sandbox.storeFile()).isFile());
    EXPECT_TRUE(QFileInfo(sandbox.dataFolder() + u"/.schema-stamp"_s).isFile());
    EXPECT_TRUE(error.contains(u"[Sayloom][launch] путь базы: "_s + sandbox.storeFile() + u" (существовал до открытия=false)\n"_s))
        << error.toStdString();
    EXPECT_TRUE(error.contains(u"после открытия: встречи есть=нет, спикеры есть=нет, реплики есть=нет\n"_s));
    // The store opens after the last step before it, and its own intervals lie inside the launch's.
    const qsizetype preStore = error.indexOf(u"perf launch.preStore "_s);
    const qsizetype container = error.indexOf(u"perf launch.modelContainer "_s);
    const qsizetype probe = error.indexOf(u"perf launch.storeProbe "_s);
    const qsizetype opening = error.indexOf(u"perf launch.storeOpenAndSnapshot "_s);
    EXPECT_TRUE(preStore >= 0 && preStore < container && container < probe && probe < opening) << error.toStdString();
    // An empty archive has nothing to keep a snapshot of.
    EXPECT_EQ(snapshotCount(sandbox), 0);
    EXPECT_TRUE(program.isRunning());
}

TEST(LaunchStore, AnExistingArchiveGetsItsLaunchSnapshotAndIsCountedLater)
{
    Sandbox sandbox;
    buildArchive(sandbox);
    ProgramProcess program(sandbox, {});
    ASSERT_TRUE(program.waitForError(u"perf launch.storeOpenAndSnapshot "_s)) << program.standardError().toStdString();
    EXPECT_TRUE(program.standardError().contains(u"(существовал до открытия=true)\n"_s));
    EXPECT_TRUE(program.standardError().contains(u"после открытия: встречи есть=да, спикеры есть=да, реплики есть=да\n"_s));
    EXPECT_TRUE(QFileInfo(sandbox.dataFolder() + u"/.schema-stamp"_s).isFile());
    EXPECT_EQ(snapshotCount(sandbox), 1);
    // Ten seconds after the launch the records are counted off the main thread.
    EXPECT_TRUE(program.waitForError(u"после запуска: встреч=3, спикеров=9, реплик=36\n"_s))
        << program.standardError().toStdString();
    EXPECT_TRUE(program.isRunning());
}

TEST(LaunchStore, AMoveOfTheDataFolderAskedForInTheLastRunIsCarriedOutBeforeTheStoreOpens)
{
    Sandbox sandbox;
    buildArchive(sandbox);
    const QStringList rows = storeRows(sandbox.storeFile());
    const QString target = sandbox.path(u"Moved"_s);
    {
        PersistentSettingsStore settings(sandbox.settingsFile());
        const QJsonObject move{{u"from"_s, sandbox.dataFolder()}, {u"to"_s, target}, {u"custom"_s, true}};
        settings.setString(u"sayloom.storage.pendingMove"_s, QString::fromUtf8(QJsonDocument(move).toJson(QJsonDocument::Compact)));
    }

    ProgramProcess program(sandbox, {});
    ASSERT_TRUE(program.waitForError(u"perf launch.storeOpenAndSnapshot "_s)) << program.standardError().toStdString();
    const QString error = program.standardError();
    EXPECT_TRUE(error.contains(u"данные перенесены: "_s + sandbox.dataFolder() + u" → "_s + target)) << error.toStdString();
    // The store that opened is the moved one, with the archive whole, and the snapshot is taken there.
    EXPECT_TRUE(error.contains(u"путь базы: "_s + target + u"/default.store (существовал до открытия=true)"_s)) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(sandbox.storeFile()));
    program.terminate();
    EXPECT_EQ(storeRows(target + u"/default.store"_s), rows);
    EXPECT_EQ(int(PersistenceController::snapshotStamps(QDir(target + u"/Backups"_s).entryList(QDir::Files), u"default.store"_s).size()), 1);
    const QVariantMap settings = PersistentSettingsStore(sandbox.settingsFile()).persistentDomain();
    EXPECT_FALSE(settings.contains(u"sayloom.storage.pendingMove"_s));
    EXPECT_EQ(settings.value(u"sayloom.storage.dataDirectory"_s).toString(), target);
}

TEST(LaunchStore, AStoreThatCannotBeOpenedEndsTheStartWithItsReason)
{
    // A data folder whose store file is not a database: the launch stops without touching it.
    Sandbox sandbox;
    const QString folder = sandbox.path(u"broken"_s);
    QDir().mkpath(folder);
    QFile garbage(folder + u"/default.store"_s);
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(4096, 'x'));
    garbage.close();

    ProgramProcess program(sandbox, {u"-sayloom.storage.dataDirectory"_s, folder});
    ASSERT_TRUE(program.waitForExit());
    EXPECT_FALSE(program.crashed());
    EXPECT_EQ(program.exitCode(), 70);
    EXPECT_TRUE(program.standardError().contains(u"Failed to create ModelContainer: "_s)) << program.standardError().toStdString();
    QFile check(folder + u"/default.store"_s);
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), QByteArray(4096, 'x'));
}

// The store-health alert inside this process, answered as soon as it shows.
class StoreFailureAlert : public ::testing::Test {
protected:
    void SetUp() override { StoreHealth::shared().reset(); }
    void TearDown() override
    {
        delete timer;
        StoreHealth::shared().reset();
    }

    void answerWith(const QString &button)
    {
        timer = new QTimer(qApp);
        timer->setInterval(20);
        QObject::connect(timer, &QTimer::timeout, [this, button] {
            auto *alert = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!alert)
                return;
            ++shown;
            objectName = alert->objectName();
            title = alert->text();
            informative = alert->informativeText();
            icon = alert->icon();
            for (QAbstractButton *candidate : alert->buttons()) {
                buttons.append(candidate->text());
                if (candidate->text() == button)
                    candidate->click();
            }
            timer->stop();
        });
        timer->start();
    }

    QPointer<QTimer> timer;
    int shown = 0;
    QString objectName;
    QString title;
    QString informative;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
};

TEST_F(StoreFailureAlert, AFailureBeforeTheHandlersIsShownOnceFromTheEventLoop)
{
    StoreHealth &health = StoreHealth::shared();
    health.recordSaveFailure(u"диск переполнен"_s, u"календарь → 1"_s);
    QObject owner;
    LaunchStore::installHealthHandlers(owner);
    // This process has no store of its own to ask about its schema.
    health.schemaChanged = [] { return false; };
    answerWith(u"Продолжить без сохранения"_s);
    ASSERT_TRUE(waitUntil([&] { return shown == 1 && !QApplication::activeModalWidget(); }));
    EXPECT_EQ(objectName, u"storeFailureAlert"_s);
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_EQ(title, u"Данные не сохраняются"_s);
    EXPECT_TRUE(informative.startsWith(u"Не удалось записать в базу: диск переполнен\n\n"_s)) << informative.toStdString();
    EXPECT_EQ(buttons, (QStringList{u"Завершить Sayloom"_s, u"Продолжить без сохранения"_s}));

    // A second failure within ten minutes is merged, not shown again.
    EXPECT_FALSE(health.recordSaveFailure(u"диск переполнен"_s, u"обработка"_s));
    EXPECT_EQ(health.failure()->count, 2);
}

TEST_F(StoreFailureAlert, IsShownOutsideTheFailedSaveAndNotAfterItsOwnerIsGone)
{
    StoreHealth &health = StoreHealth::shared();
    auto owner = std::make_unique<QObject>();
    LaunchStore::installHealthHandlers(*owner);
    health.schemaChanged = [] { return false; };
    // The presenter returns at once: the alert waits for the event loop.
    EXPECT_TRUE(health.recordSaveFailure(u"нет доступа"_s, u"запись"_s));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    owner.reset();
    answerWith(u"Продолжить без сохранения"_s);
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(shown, 0);
}

} // namespace
