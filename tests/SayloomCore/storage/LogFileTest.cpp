#include "settings/AppSettings.h"
#include "storage/LifecycleLog.h"
#include "storage/LogFileAppend.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace sayloom;

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(data);
}

mode_t modeOf(const QString &path)
{
    struct stat info{};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 0777;
}

class CustomDataFolder : public ::testing::Test {
protected:
    AppSettings::StoreOverride settings;
    QTemporaryDir parent;
    QString dataDir;

    void SetUp() override
    {
        dataDir = parent.filePath(QStringLiteral("Data"));
        ASSERT_TRUE(QDir().mkpath(dataDir));
        AppSettings::StorageLocation::setCustomDataDirectory(dataDir);
    }
    void TearDown() override { AppSettings::StorageLocation::setCustomDataDirectory(std::nullopt); }
};

} // namespace

TEST(LogFileAppend, EnsureNewlineRepairsOnlyAnUnterminatedLastRecord)
{
    struct Case {
        const char *name;
        std::optional<QByteArray> before;   // none: no file
        bool ensureNewline;
        QByteArray expected;
    };
    const std::vector<Case> cases = {
        {"missing file", std::nullopt, true, "{\"a\":1}\n"},
        {"empty file", QByteArray(), true, "{\"a\":1}\n"},
        {"cut record", QByteArray("{\"x\":"), true, "{\"x\":\n{\"a\":1}\n"},
        {"whole record", QByteArray("{\"x\":0}\n"), true, "{\"x\":0}\n{\"a\":1}\n"},
        {"cut record, no repair asked", QByteArray("{\"x\":"), false, "{\"x\":{\"a\":1}\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("journal.jsonl"));
        if (c.before)
            writeFile(path, *c.before);
        LogFileAppend::append("{\"a\":1}\n", path, c.ensureNewline);
        EXPECT_EQ(readAll(path), c.expected);
    }
}

TEST(LogFileAppend, NewFilesAreOwnerOnlyAndAFailedOpenIsSilent)
{
    QTemporaryDir folder;
    const QString appended = folder.filePath(QStringLiteral("a.log"));
    LogFileAppend::append("x", appended, false);
    EXPECT_EQ(modeOf(appended), mode_t(0600));

    const QString opened = folder.filePath(QStringLiteral("b.jsonl"));
    {
        std::unique_ptr<QFile> handle = LogFileAppend::openForAppend(opened, true);
        ASSERT_TRUE(handle);
        handle->write("one\n");
        LogFileAppend::closeQuietly(*handle);
    }
    EXPECT_EQ(modeOf(opened), mode_t(0600));
    {
        std::unique_ptr<QFile> handle = LogFileAppend::openForAppend(opened, false);
        ASSERT_TRUE(handle);
        handle->write("two\n");
    }
    EXPECT_EQ(readAll(opened), QByteArray("one\ntwo\n"));

    // A folder that does not exist is not created: the data is lost without a word.
    const QString nowhere = folder.filePath(QStringLiteral("missing/c.log"));
    LogFileAppend::append("x", nowhere, true);
    EXPECT_FALSE(QFile::exists(nowhere));
    EXPECT_FALSE(LogFileAppend::openForAppend(nowhere, false));
}

TEST_F(CustomDataFolder, LifecycleLogWritesBesideTheStoreInTheFolderInForce)
{
    const QString expectedPath = QDir(dataDir).filePath(QStringLiteral("recording-lifecycle.log"));
    EXPECT_EQ(LifecycleLog::fileURL(), expectedPath);
    LifecycleLog::log(QStringLiteral("запись началась"));
    const QString text = QString::fromUtf8(readAll(expectedPath));
    // "2026-03-05 14:07:09 +0000 запись началась\n"
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\+0000 запись началась\n$"))
                    .match(text)
                    .hasMatch())
        << text.toStdString();
    EXPECT_EQ(modeOf(expectedPath), mode_t(0600));
    EXPECT_EQ(LifecycleLog::line(QStringLiteral("m"), 1741183629.9), QStringLiteral("2025-03-05 14:07:09 +0000 m\n"));
}

TEST_F(CustomDataFolder, LifecycleLinesOfConcurrentCallersStayWhole)
{
    const int threads = 8, linesPerThread = 200;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
        writers.emplace_back([t] {
            for (int i = 0; i < linesPerThread; ++i)
                LifecycleLog::log(QStringLiteral("поток %1 строка %2 ").arg(t).arg(i) + QString(200, u'ж'));
        });
    }
    for (std::thread &writer : writers)
        writer.join();
    const QStringList lines = QString::fromUtf8(readAll(LifecycleLog::fileURL())).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), threads * linesPerThread);
    for (const QString &line : lines)
        ASSERT_TRUE(line.endsWith(QString(200, u'ж'))) << line.toStdString();
}

TEST(LifecycleLog, AMissingDataFolderIsNotCreated)
{
    AppSettings::StoreOverride settings;
    QTemporaryDir parent;
    const QString dataDir = parent.filePath(QStringLiteral("Gone"));
    AppSettings::StorageLocation::setCustomDataDirectory(dataDir);
    LifecycleLog::log(QStringLiteral("строка"));
    EXPECT_FALSE(QFileInfo::exists(dataDir));
    AppSettings::StorageLocation::setCustomDataDirectory(std::nullopt);
}
