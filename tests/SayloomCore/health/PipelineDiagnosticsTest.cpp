#include "health/PipelineDiagnostics.h"
#include "settings/AppSettings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace sayloom;
using namespace Qt::StringLiterals;

namespace {

QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

class DiagnosticsFolder : public ::testing::Test {
protected:
    AppSettings::StoreOverride settings;
    QTemporaryDir parent;
    QString dataDir;

    void SetUp() override
    {
        dataDir = parent.filePath(u"Data"_s);
        ASSERT_TRUE(QDir().mkpath(dataDir));
        AppSettings::StorageLocation::setCustomDataDirectory(dataDir);
    }
    void TearDown() override { AppSettings::StorageLocation::setCustomDataDirectory(std::nullopt); }
};

} // namespace

TEST_F(DiagnosticsFolder, LinesGoBesideTheStoreOwnerOnlyAndInterleaveWhole)
{
    EXPECT_EQ(PipelineDiagnostics::fileURL(), QDir(dataDir).filePath(u"speakermatch.log"_s));
    PipelineDiagnostics first, second;
    first.log(u"первый: 1"_s);
    second.log(u"второй: 1"_s);
    first.log(u"первый: 2\n  продолжение"_s);
    second.log(u"второй: 2"_s);

    EXPECT_EQ(first.lines(), (QStringList{u"первый: 1"_s, u"первый: 2\n  продолжение"_s}));
    EXPECT_EQ(first.text(), u"первый: 1\nпервый: 2\n  продолжение"_s);
    const QString path = QDir(dataDir).filePath(u"speakermatch.log"_s);
    const QStringList fileLines = readText(path).split(u'\n');
    const QRegularExpression stamp(u"^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\+0000 \\[SpeakerMatch\\] "_s);
    ASSERT_EQ(fileLines.size(), 6);   // five lines and the final line feed
    const QStringList messages{u"первый: 1"_s, u"второй: 1"_s, u"первый: 2"_s, u"  продолжение"_s, u"второй: 2"_s};
    for (int i = 0; i < 5; ++i) {
        if (i == 3) {
            EXPECT_EQ(fileLines[i], messages[i]);   // a continuation line carries no stamp
            continue;
        }
        EXPECT_TRUE(stamp.match(fileLines[i]).hasMatch()) << fileLines[i].toStdString();
        EXPECT_TRUE(fileLines[i].endsWith(messages[i])) << fileLines[i].toStdString();
    }
    EXPECT_TRUE(fileLines[5].isEmpty());

    struct stat info{};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(DiagnosticsFolder, AMissingFolderLosesOnlyTheFileLine)
{
    AppSettings::StorageLocation::setCustomDataDirectory(parent.filePath(u"нет/Data"_s));
    PipelineDiagnostics diagnostics;
    diagnostics.log(u"строка"_s);
    EXPECT_EQ(diagnostics.lines(), QStringList{u"строка"_s});
    EXPECT_FALSE(QFile::exists(parent.filePath(u"нет"_s)));
}

TEST(PipelineDiagnostics, DurationTexts)
{
    EXPECT_EQ(PipelineDiagnostics::seconds(2), u"2.0 с"_s);
    EXPECT_EQ(PipelineDiagnostics::seconds(0), u"0.0 с"_s);
    EXPECT_EQ(PipelineDiagnostics::seconds(3.14), u"3.1 с"_s);
    EXPECT_TRUE(PipelineDiagnostics::elapsed(Date(Date::now().secondsSince1970() + 100)).startsWith(u"-"_s));
    EXPECT_EQ(PipelineDiagnostics::fileLine(u"м"_s, 1'772'719'629), u"2026-03-05 14:07:09 +0000 [SpeakerMatch] м\n"_s);
}
