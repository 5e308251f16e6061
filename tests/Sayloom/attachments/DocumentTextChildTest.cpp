#include "ArchiveFixture.h"
#include "TestSupport.h"

#include "attachments/AttachmentStore.h"
#include "attachments/DocumentTextChild.h"
#include "settings/AppSettings.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFont>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace sayloom {
namespace {

using testing::ArchiveFixture;

const QString program = QStringLiteral(SAYLOOM_BINARY_DIR "/Sayloom/sayloom");

struct ProgramRun {
    int exitCode = -1;
    QString output;
    QString error;
};

ProgramRun runSayloom(const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"TZ"_s, u"UTC"_s);
    // The data folder given on the command line counts only in a normal run, whose own settings
    // and data folders live in a private place here.
    static const QTemporaryDir home;
    environment.remove(u"SAYLOOM_ISOLATED_RUN"_s);
    environment.insert(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s));
    environment.insert(u"XDG_DATA_HOME"_s, home.filePath(u"data"_s));
    environment.insert(u"XDG_CACHE_HOME"_s, home.filePath(u"cache"_s));
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    process.waitForFinished(60000);
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// A PDF of the given pages, written by Qt (Cyrillic text included).
void writePdf(const QString &path, const QStringList &pages)
{
    QPdfWriter writer(path);
    QPainter painter(&writer);
    painter.setFont(QFont(u"DejaVu Sans"_s, 12));
    for (qsizetype i = 0; i < pages.size(); ++i) {
        if (i > 0)
            writer.newPage();
        painter.drawText(QPointF(200, 400), pages[i]);
    }
}

class DocumentTextChildTest : public ::testing::Test {
protected:
    QString file(const QString &name, const QByteArray &bytes) { return testing::writeTestFile(folder.filePath(name), bytes); }
    QTemporaryDir folder;
};

TEST_F(DocumentTextChildTest, PdfTextWithCyrillicComesThroughTheChild)
{
    const QString path = folder.filePath(u"Повестка.pdf"_s);
    writePdf(path, {u"Повестка встречи"_s, u"Second page"_s});
    const AttachmentText::Result inProcess = AttachmentText::readDocument(path, u"pdf"_s);
    EXPECT_EQ(inProcess.outcome, Attachment::Extraction::ok);
    EXPECT_EQ(inProcess.text, u"Повестка встречи\nSecond page"_s);
    EXPECT_EQ(DocumentTextChild::read(program, path, u"pdf"_s), inProcess);
}

TEST_F(DocumentTextChildTest, AChildThatCrashesOrPassesALimitGivesUnsupported)
{
    const QString path = file(u"a.docx"_s, testing::fixedUuid(1).toByteArray());
    DocumentTextChild::Limits limits;
    limits.cpuSeconds = 1;
    for (const QString &fault : {u"crash"_s, u"spin"_s}) {
        SCOPED_TRACE(fault.toStdString());
        testing::EnvironmentVariable mode(DocumentTextChild::childFaultVariable, fault);
        const AttachmentText::Result result = DocumentTextChild::read(program, path, u"docx"_s, limits);
        EXPECT_EQ(result.outcome, Attachment::Extraction::unsupported);
        EXPECT_TRUE(result.text.isEmpty());
    }
    // Without a fault the same file is read: too short to be a package. The child's own start-up takes
    // a good part of a second of processor time on a busy machine, so this read has the usual limits.
    EXPECT_EQ(DocumentTextChild::read(program, path, u"docx"_s).outcome, Attachment::Extraction::failed);
}

TEST_F(DocumentTextChildTest, AnUnsupportedChildResultIsKeptWithTheSignature)
{
    AppSettings::StoreOverride settings;
    QTemporaryDir data;
    AppSettings::StorageLocation::setCustomDataDirectory(data.path());
    ArchiveFixture archive;
    const Meeting meeting = archive.meeting(u"Встреча"_s, 1'700'000'000);
    const QString path = file(u"slides.pptx"_s, "whatever");
    testing::EnvironmentVariable mode(DocumentTextChild::childFaultVariable, u"crash"_s);
    DocumentTextChild::install(program);
    const Attachment attachment =
        testing::runSync(AttachmentStore::addFile(path, std::nullopt, AttachmentStore::Owner(meeting), &archive.context()));
    AttachmentText::setDocumentReader({});
    EXPECT_EQ(attachment.extractionRaw(), u"unsupported"_s);
    EXPECT_EQ(attachment.textSignature(), AttachmentText::signature(*attachment.fileURL()));
    AppSettings::StorageLocation::setCustomDataDirectory(std::nullopt);
}

TEST(DocumentTextChildLine, OnlyConsistentLinesAreRead)
{
    const AttachmentText::Result ok{u"текст"_s, Attachment::Extraction::ok, true};
    EXPECT_EQ(DocumentTextChild::parseResultLine(DocumentTextChild::resultLine(ok)), ok);
    for (const QByteArray &line : {QByteArray("not json"), QByteArray(R"({"outcome":"ok","truncated":false,"text":""})"),
                                  QByteArray(R"({"outcome":"empty","truncated":false,"text":"x"})"),
                                  QByteArray(R"({"outcome":"other","truncated":false,"text":""})")})
        EXPECT_FALSE(DocumentTextChild::parseResultLine(line).has_value()) << line.constData();
}

TEST_F(DocumentTextChildTest, AttachmentTextCommand)
{
    const QString text = u"я"_s.repeated(5000);
    const QString path = file(u"long.TXT"_s, text.toUtf8());
    const ProgramRun cut = runSayloom({u"--attachment-text"_s, path});
    EXPECT_EQ(cut.exitCode, 0) << cut.error.toStdString();
    EXPECT_EQ(cut.output, u"Файл: long.TXT\nТип: Текст (plainText), правится в приложении: да\nИсход: ok\n"
                          u"Символов текста: 5000\n"_s
                              + text.left(2000) + u'\n');
    const ProgramRun full = runSayloom({u"--attachment-text"_s, path, u"--full"_s});
    EXPECT_TRUE(full.output.endsWith(text + u'\n'));

    const ProgramRun image = runSayloom({u"--attachment-text"_s, file(u"photo.png"_s, "png")});
    EXPECT_EQ(image.output, u"Файл: photo.png\nТип: Изображение (image), правится в приложении: нет\nИсход: unsupported\n"
                            u"Символов текста: 0\n\n"_s);
    for (const QStringList &arguments : {QStringList{u"--attachment-text"_s}, QStringList{u"--attachment-text"_s, u"--full"_s},
                                         QStringList{u"--attachment-text"_s, u""_s}}) {
        const ProgramRun usage = runSayloom(arguments);
        EXPECT_EQ(usage.exitCode, 1);
        EXPECT_EQ(usage.error, u"Использование: --attachment-text <путь к файлу> [--full]\n"_s);
        EXPECT_TRUE(usage.output.isEmpty());
    }
}

TEST_F(DocumentTextChildTest, ListAttachmentsCommand)
{
    QTemporaryDir data;
    {
        AppSettings::StoreOverride settings;
        AppSettings::StorageLocation::setCustomDataDirectory(data.path());
        // The fixture's store lives in a folder of its own; a copy goes where the program looks.
        ArchiveFixture archive;
        const Meeting meeting = archive.meeting(u"Планёрка"_s, 1'700'000'000);
        Attachment note = testing::runSync(
            AttachmentStore::addNote(u"Заметка"_s, u"Итоги"_s, AttachmentStore::Owner(meeting), &archive.context()));
        note.setCreatedAt(Date(1'700'000'000));
        const Project project = archive.project(u"Альфа"_s);
        Attachment gone =
            testing::runSync(AttachmentStore::addNote(u"Пропала"_s, u"x"_s, AttachmentStore::Owner(project), &archive.context()));
        gone.setCreatedAt(Date(1'700'000'100));
        archive.context().save();
        QFile::remove(*gone.fileURL());
        ASSERT_TRUE(archive.runSql(u"PRAGMA wal_checkpoint(TRUNCATE);"_s));
        ASSERT_TRUE(QFile::copy(archive.storePath(), data.filePath(u"default.store"_s)));
        AppSettings::StorageLocation::setCustomDataDirectory(std::nullopt);
    }
    const ProgramRun run = runSayloom({u"--list-attachments"_s, u"-sayloom.storage.dataDirectory"_s, data.path()});
    EXPECT_EQ(run.exitCode, 0) << run.error.toStdString();
    const QStringList lines = run.output.split(u'\n');
    ASSERT_GE(lines.size(), 7) << run.output.toStdString();
    EXPECT_EQ(lines[0], u"Материалов: 2"_s);
    EXPECT_TRUE(lines[1].endsWith(u"  Пропала"_s));
    EXPECT_EQ(lines[2], u"    Заметка · Пропала.md · 1 Б · текст: ok (1 симв.) · ФАЙЛ НЕ НАЙДЕН"_s);
    EXPECT_TRUE(lines[3].startsWith(u"    проект «Альфа» · добавлен "_s));
    EXPECT_EQ(lines[5], u"    Заметка · Заметка.md · 10 Б · текст: ok (5 симв.)"_s);
    EXPECT_TRUE(lines[6].startsWith(u"    встреча «Планёрка» · добавлен "_s));

    QTemporaryDir broken;
    QFile store(broken.filePath(u"default.store"_s));
    ASSERT_TRUE(store.open(QIODevice::WriteOnly));
    store.write(QByteArray(8192, 'x'));
    store.close();
    const ProgramRun unreadable = runSayloom({u"--list-attachments"_s, u"-sayloom.storage.dataDirectory"_s, broken.path()});
    EXPECT_EQ(unreadable.exitCode, 1);
    EXPECT_FALSE(unreadable.error.isEmpty());
    EXPECT_FALSE(unreadable.output.contains(u"Материалов нет."_s));
}

TEST(NotesCommand, ListsTheNotesOfBookmarksAsTextAndJson)
{
    QTemporaryDir data;
    {
        ArchiveFixture archive;
        Meeting meeting = archive.meeting(u"Планёрка"_s, 1'700'000'000);
        meeting.setId(testing::fixedUuid(7));
        Bookmark(testing::fixedUuid(1), 3725, BookmarkKind::decision, u"  Решили\nвторая строка "_s, Date(1'700'000'500), meeting);
        Bookmark(testing::fixedUuid(2), 65, BookmarkKind::todo, u"Сделать"_s, Date(1'700'000'400), meeting);
        Bookmark(testing::fixedUuid(3), 10, BookmarkKind::note, u"   "_s, Date(1'700'000'300), meeting);
        archive.context().save();
        ASSERT_TRUE(archive.runSql(u"PRAGMA wal_checkpoint(TRUNCATE);"_s));
        ASSERT_TRUE(QFile::copy(archive.storePath(), data.filePath(u"default.store"_s)));
    }
    const ProgramRun run = runSayloom({u"--list-notes"_s, u"-sayloom.storage.dataDirectory"_s, data.path()});
    EXPECT_EQ(run.exitCode, 0) << run.error.toStdString();
    EXPECT_EQ(run.output, u"Заметок: 2 · встреч: 1\n\n"
                          u"2023-11-14 22:13 · Планёрка  [00000000]\n"
                          u"  01:05   Задача   Сделать\n"
                          u"  1:02:05 Решение  Решили\n"
                          u"                   вторая строка\n\n"_s);
    const ProgramRun json = runSayloom({u"--list-notes"_s, u"--json"_s, u"-sayloom.storage.dataDirectory"_s, data.path()});
    EXPECT_EQ(json.exitCode, 0) << json.error.toStdString();
    const QJsonArray array = QJsonDocument::fromJson(json.output.toUtf8()).array();
    ASSERT_EQ(array.size(), 2) << json.output.toStdString();
    const QJsonObject first = array[0].toObject();
    EXPECT_EQ(first.value(u"timecode"_s).toString(), u"01:05"_s);
    EXPECT_EQ(first.value(u"kind"_s).toString(), u"todo"_s);
    EXPECT_EQ(first.value(u"kindTitle"_s).toString(), u"Задача"_s);
    EXPECT_EQ(first.value(u"meetingID"_s).toString(), u"00000000-0000-4000-8000-000000000007"_s);
    EXPECT_TRUE(first.value(u"meetingStartedAt"_s).toString().startsWith(u"2023-11-14T22:13:20"_s));
    EXPECT_EQ(array[1].toObject().value(u"note"_s).toString(), u"Решили\nвторая строка"_s);
    const ProgramRun all = runSayloom({u"--list-notes"_s, u"--all"_s, u"-sayloom.storage.dataDirectory"_s, data.path()});
    EXPECT_TRUE(all.output.contains(u"  00:10   Заметка  —\n"_s)) << all.output.toStdString();
}

} // namespace
} // namespace sayloom
