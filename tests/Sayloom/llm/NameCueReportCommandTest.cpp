// "--name-cues-report" through the real program, in a private home with its own data folder and
// runtime folder: the golden report from a fixture journal and store, and the refusal while a copy
// holding the instance lock runs with a store schema this build cannot check.

#include "../../SayloomCore/llm/NameCueReportFixture.h"

#include "entry/InstanceLock.h"
#include "storage/PersistenceController.h"
#include "store/ModelContainer.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;

namespace {

struct ProgramRun {
    int exitCode = -1;
    QString output;
    QString error;
};

class NameCueReportCommandTest : public ::testing::Test {
protected:
    QTemporaryDir home;

    QString dataFolder() const { return home.filePath(u"share/Sayloom"_s); }
    QString runtimeFolder() const { return home.filePath(u"run"_s); }
    QString journal() const { return dataFolder() + u"/name-cues.jsonl"_s; }

    void SetUp() override
    {
        QDir().mkpath(dataFolder());
        QDir().mkpath(home.filePath(u"config"_s));
        QDir().mkpath(runtimeFolder());
        QFile::setPermissions(runtimeFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    ProgramRun run(const QStringList &arguments)
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"HOME"_s, home.path());
        environment.insert(u"XDG_DATA_HOME"_s, home.filePath(u"share"_s));
        environment.insert(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s));
        environment.insert(u"XDG_CACHE_HOME"_s, home.filePath(u"cache"_s));
        environment.insert(u"XDG_RUNTIME_DIR"_s, runtimeFolder());
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        environment.remove(u"SAYLOOM_ISOLATED_RUN"_s);
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(SAYLOOM_BINARY_DIR "/Sayloom/sayloom"), arguments);
        process.waitForFinished(280000);
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }
};

TEST_F(NameCueReportCommandTest, PrintsTheGoldenReportAndRefusesBesideARunningCopy)
{
    NameCueReportFixture fixture;
    {
        const std::shared_ptr<ModelContainer> container =
            ModelContainer::open(PersistenceController::schema(), dataFolder() + u"/default.store"_s);
        fixture = NameCueReportFixture::write(container->mainContext(), journal());
    }

    const ProgramRun verbose = run({u"--name-cues-report"_s, u"--verbose"_s});
    EXPECT_EQ(verbose.exitCode, 0) << verbose.error.toStdString();
    EXPECT_EQ(verbose.output, fixture.expected(journal(), true) + u'\n');
    const ProgramRun plain = run({u"--name-cues-report"_s});
    EXPECT_EQ(plain.output, fixture.expected(journal(), false) + u'\n');

    // A copy holding the instance lock, and no schema stamp to compare with: refused.
    QFile::remove(dataFolder() + u"/.schema-stamp"_s);
    InstanceLock lock(runtimeFolder() + u"/sayloom"_s);
    ASSERT_TRUE(QDir().mkpath(lock.folder()));
    ASSERT_TRUE(lock.tryAcquire());
    const ProgramRun refused = run({u"--name-cues-report"_s});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.output, QString());
    EXPECT_EQ(refused.error, u"Sayloom запущен, а схема базы у этой сборки не проверить (нет штампа).\n"
                             u"Запустите отчёт из той же сборки, что и приложение, или закройте приложение (--force — на "
                             u"свой риск).\n"_s);
    const ProgramRun forced = run({u"--name-cues-report"_s, u"--force"_s});
    EXPECT_EQ(forced.exitCode, 0) << forced.error.toStdString();
    EXPECT_EQ(forced.output, fixture.expected(journal(), false) + u'\n');
}

} // namespace
