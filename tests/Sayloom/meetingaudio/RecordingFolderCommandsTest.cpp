// "--list-orphan-recordings", "--adopt-recording" and "--import-recordings" run as the real program
// on a sandboxed archive: their lines, exit statuses and what they leave in the store.

#include "MediaTools.h"
#include "ProgramProcess.h"
#include "ToneTrack.h"

#include "foundation/Date.h"
#include "records/ArchiveSchema.h"
#include "records/Records.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;

namespace {

class RecordingFolderCommandsTest : public ::testing::Test {
public:
    QString root() const { return sandbox.dataFolder() + u"/Recordings"_s; }
    QString folder(const QString &name) const { return root() + u'/' + name; }

    // A tone track last written `secondsAgo` before now (negative: in the future).
    static void writeTrack(const QString &path, double seconds, double secondsAgo)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        writeToneTrack(path, 1, seconds);
        touch(path, secondsAgo);
    }
    static void writeBytes(const QString &path, qint64 size, double secondsAgo)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(size, 'x'));
        file.close();
        touch(path, secondsAgo);
    }
    static void touch(const QString &path, double secondsAgo)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(Date::now().addingSeconds(-secondsAgo).toDateTime(),
                                     QFileDevice::FileModificationTime));
    }
    QList<Meeting> meetings() const
    {
        const auto container = ModelContainer::open(ArchiveSchema::schema(), sandbox.storeFile());
        return container->mainContext().fetch(FetchDescriptor<Meeting>{});
    }
    // A meeting naming the folder, in the store that a first run of the program made.
    void addMeeting(const QString &title, const QString &audioFolder) const
    {
        if (!QFileInfo::exists(sandbox.storeFile()))
            ASSERT_EQ(runProgram(sandbox, {u"--list-orphan-recordings"_s}).exitCode, 0);
        const auto container = ModelContainer::open(ArchiveSchema::schema(), sandbox.storeFile());
        ModelContext &context = container->mainContext();
        context.insert(Meeting(QUuid::createUuid(), title, Date(1'772'704'800), 60, u"done"_s, audioFolder));
        context.save();
    }
    RunResult run(const QStringList &arguments) const { return runProgram(sandbox, arguments); }

    Sandbox sandbox;
};

TEST_F(RecordingFolderCommandsTest, OrphanListing)
{
    QDir().mkpath(root());
    const RunResult empty = run({u"--list-orphan-recordings"_s});
    EXPECT_EQ(empty.exitCode, 0) << empty.standardError.toStdString();
    EXPECT_EQ(empty.standardOutput, u"Осиротевших папок записи нет.\n"_s);

    writeTrack(folder(u"A1B2C3D4-old"_s) + u"/system.m4a"_s, 90, 7200);
    writeBytes(folder(u"broken"_s) + u"/mic.m4a"_s, 1500, 3600);
    // Written a moment ago (its time lies ahead): the recording may still be running.
    writeTrack(folder(u"writing"_s) + u"/system.m4a"_s, 1, -600);
    writeTrack(folder(u"named"_s) + u"/system.m4a"_s, 1, 7200);
    addMeeting(u"Есть"_s, u"named"_s);

    const RunResult listed = run({u"--list-orphan-recordings"_s});
    EXPECT_EQ(listed.exitCode, 0) << listed.standardError.toStdString();
    const QStringList lines = listed.standardOutput.split(u'\n');
    ASSERT_EQ(lines.size(), 7) << listed.standardOutput.toStdString();
    EXPECT_EQ(lines[0], u"Папки с аудио, за которыми нет встречи (2):"_s);
    EXPECT_EQ(lines[1], u""_s);
    EXPECT_TRUE(lines[2].startsWith(u"  broken  "_s)) << lines[2].toStdString();
    EXPECT_TRUE(lines[2].endsWith(u"  1,5\u00a0КБ  не читается"_s)) << lines[2].toStdString();
    EXPECT_TRUE(lines[3].startsWith(u"  A1B2C3D4-old  "_s)) << lines[3].toStdString();
    EXPECT_TRUE(lines[3].endsWith(u"  2 мин"_s)) << lines[3].toStdString();
    EXPECT_EQ(lines[4], u""_s);
    EXPECT_EQ(lines[5], u"Вернуть запись: --adopt-recording <папка>"_s);
}

TEST_F(RecordingFolderCommandsTest, AdoptionRefusalsExitWithOne)
{
    const QString usage = u"Использование: --adopt-recording <имя-папки> [--force]  (список: --list-orphan-recordings)\n"_s;
    for (const QStringList &arguments : {QStringList{u"--adopt-recording"_s}, QStringList{u"--adopt-recording"_s, u""_s},
                                         QStringList{u"--adopt-recording"_s, u"--force"_s}}) {
        const RunResult result = run(arguments);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_TRUE(result.standardError.endsWith(usage)) << result.standardError.toStdString();
    }

    writeTrack(sandbox.dataFolder() + u"/x/system.m4a"_s, 2, 7200);
    writeTrack(folder(u"named"_s) + u"/system.m4a"_s, 2, 7200);
    addMeeting(u"Планёрка"_s, u"named"_s);
    writeTrack(folder(u"writing"_s) + u"/system.m4a"_s, 2, -600);
    writeBytes(folder(u"small"_s) + u"/system.m4a"_s, 4096, 7200);
    const struct {
        QString name;
        QString error;
    } cases[] = {
        {u"../x"_s, u"Папки записи «../x» нет в архиве."_s},
        {u"missing"_s, u"Папки записи «missing» нет в архиве."_s},
        {u"named"_s, u"Эта папка уже принадлежит встрече «Планёрка»."_s},
        {u"writing"_s, u"В эту папку прямо сейчас идёт запись — дождитесь конца звонка."_s},
        {u"small"_s, u"В папке нет аудио, которое стоит возвращать (ни читаемой дорожки, ни файла ощутимого размера)."_s},
    };
    for (const auto &c : cases) {
        const RunResult result = run({u"--adopt-recording"_s, c.name});
        EXPECT_EQ(result.exitCode, 1) << c.name.toStdString();
        EXPECT_TRUE(result.standardError.endsWith(c.error + u'\n')) << result.standardError.toStdString();
    }
    EXPECT_EQ(meetings().size(), 1);
}

TEST_F(RecordingFolderCommandsTest, AdoptionOfAReadableAndOfAnUndecodableFolder)
{
    writeTrack(folder(u"call"_s) + u"/system.m4a"_s, 6, 7200);
    const RunResult adopted = run({u"--adopt-recording"_s, u"call"_s});
    ASSERT_EQ(adopted.exitCode, 0) << adopted.standardError.toStdString();
    QStringList lines = adopted.standardOutput.split(u'\n');
    ASSERT_EQ(lines.size(), 6) << adopted.standardOutput.toStdString();
    EXPECT_TRUE(lines[0].startsWith(u"Встреча восстановлена: "_s));
    EXPECT_EQ(lines[1], u"  папка:        call"_s);
    EXPECT_TRUE(lines[2].startsWith(u"  начало:       "_s) && lines[2].endsWith(u" +0000"_s));
    EXPECT_EQ(lines[3], u"  длительность: 0.1 мин"_s);
    EXPECT_TRUE(lines[4].startsWith(u"Расшифровку запустит само приложение при следующем ЗАПУСКЕ"_s));

    writeBytes(folder(u"damaged"_s) + u"/system.m4a"_s, 300000, 7200);
    const RunResult damaged = run({u"--adopt-recording"_s, u"damaged"_s});
    ASSERT_EQ(damaged.exitCode, 0) << damaged.standardError.toStdString();
    lines = damaged.standardOutput.split(u'\n');
    ASSERT_EQ(lines.size(), 6) << damaged.standardOutput.toStdString();
    EXPECT_EQ(lines[3], u"  длительность: 0.0 мин"_s);
    EXPECT_TRUE(lines[4].startsWith(u"Аудио не декодируется — встреча помечена «запись прервана, аудио на диске»"_s));

    QList<Meeting> stored = meetings();
    ASSERT_EQ(stored.size(), 2);
    std::sort(stored.begin(), stored.end(),
              [](const Meeting &a, const Meeting &b) { return *a.audioFolder() < *b.audioFolder(); });
    EXPECT_EQ(stored[0].processingState(), u"processing"_s);
    EXPECT_EQ(stored[1].processingState(), u"recorded"_s);
    EXPECT_TRUE(stored[1].recordingRecoverable());

    // A silent track needs "--force".
    QDir().mkpath(folder(u"quiet"_s));
    ASSERT_TRUE(runTool(u"ffmpeg"_s, {u"-v"_s, u"error"_s, u"-f"_s, u"lavfi"_s, u"-i"_s, u"anullsrc=r=16000:cl=mono"_s,
                                      u"-t"_s, u"2"_s, u"-c:a"_s, u"pcm_s16le"_s, folder(u"quiet"_s) + u"/mic.caf"_s}));
    touch(folder(u"quiet"_s) + u"/mic.caf"_s, 7200);
    const RunResult silent = run({u"--adopt-recording"_s, u"quiet"_s});
    EXPECT_EQ(silent.exitCode, 1);
    EXPECT_TRUE(silent.standardError.endsWith(u"В записи не найдено речи. Если она всё же нужна, повторите с --force.\n"_s))
        << silent.standardError.toStdString();
    const RunResult forced = run({u"--adopt-recording"_s, u"quiet"_s, u"--force"_s});
    EXPECT_EQ(forced.exitCode, 0) << forced.standardError.toStdString();
    EXPECT_EQ(meetings().size(), 3);
}

TEST_F(RecordingFolderCommandsTest, BatchImport)
{
    const QString source = sandbox.path(u"phone"_s);
    QDir().mkpath(source);
    const RunResult empty = run({u"--import-recordings"_s, source});
    EXPECT_EQ(empty.exitCode, 0) << empty.standardError.toStdString();
    EXPECT_EQ(empty.standardOutput, u"\n— импортировано 0 из 0 папок —\n"_s);

    writeTrack(source + u"/0123456789-long-name/system.m4a"_s, 2, 7200);
    writeTrack(source + u"/short/mic.m4a"_s, 2, 7200);
    writeTrack(source + u"/blocked/system.m4a"_s, 2, 7200);
    writeBytes(folder(u"blocked"_s), 3, 7200);
    const RunResult imported = run({u"--import-recordings"_s, source});
    EXPECT_EQ(imported.exitCode, 0) << imported.standardError.toStdString();
    const QStringList lines = imported.standardOutput.split(u'\n');
    ASSERT_EQ(lines.size(), 6) << imported.standardOutput.toStdString();
    EXPECT_TRUE(lines[0].startsWith(u"  ✅ 01234567  Импорт · "_s)) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(u"  — импортирована"_s));
    EXPECT_TRUE(lines[1].startsWith(u"  ✗ blocked  —  — не импортирована: не удалось создать папку "_s))
        << lines[1].toStdString();
    EXPECT_EQ(lines[2], u"  • short  —  — пропущена (нет system.m4a)"_s);
    EXPECT_EQ(lines[4], u"— импортировано 1 из 3 папок —"_s);
    ASSERT_EQ(meetings().size(), 1);
    EXPECT_EQ(meetings().first().processingState(), u"recorded"_s);

    const RunResult again = run({u"--import-recordings"_s, source});
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_TRUE(again.standardOutput.contains(u"  • 01234567  —  — пропущена (уже есть)\n"_s))
        << again.standardOutput.toStdString();
    EXPECT_EQ(meetings().size(), 1);
}

TEST_F(RecordingFolderCommandsTest, AFailedBatchSaveExitsWithOneAndLeavesNoLinks)
{
    const QString source = sandbox.path(u"phone"_s);
    writeTrack(source + u"/call/system.m4a"_s, 2, 7200);
    addMeeting(u"Старая"_s, u"old"_s);
    ASSERT_TRUE(runTool(u"sqlite3"_s, {sandbox.storeFile(),
                                       u"CREATE TRIGGER refuse BEFORE INSERT ON ZMEETING BEGIN SELECT RAISE(ABORT, 'refused'); END;"_s}));
    const RunResult result = run({u"--import-recordings"_s, source});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.standardError.contains(u"Импорт не сохранён в архиве: "_s)) << result.standardError.toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder(u"call"_s)));
    EXPECT_EQ(meetings().size(), 1);
}

} // namespace
