#include "../../SayloomCore/models/ModelTestSupport.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace sayloom::testing;

namespace {

struct ProgramRun {
    int exitCode = -1;
    QString output;
};

// Runs the real program in this test's isolated environment with a few variables of its own.
ProgramRun runSayloom(const QStringList &arguments, const QList<std::pair<QString, QString>> &variables, const QString &workingDirectory)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto &[name, value] : variables)
        environment.insert(name, value);
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(workingDirectory);
    process.start(QStringLiteral(SAYLOOM_BINARY_DIR "/Sayloom/sayloom"), arguments);
    process.waitForFinished(60000);
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput())};
}

const QList<std::pair<QString, QString>> tinyWhisper = {
    {QStringLiteral("SAYLOOM_ENGINE"), QStringLiteral("whisper")},
    {QStringLiteral("SAYLOOM_WHISPER_MODEL"), QStringLiteral("openai_whisper-tiny")},
    {QStringLiteral("SAYLOOM_MODEL_MIRROR"), QStringLiteral("http://127.0.0.1:9/mirror/")},
};

} // namespace

TEST(ModelCommandLine, StatusAndRefusalThroughTheProgram)
{
    QTemporaryDir folder;
    const ProgramRun status = runSayloom({QStringLiteral("--model-status")}, tinyWhisper, folder.path());
    EXPECT_EQ(status.exitCode, 0);
    EXPECT_TRUE(status.output.startsWith(QStringLiteral("openai_whisper-tiny (активный движок): НЕ скачана\n"))) << status.output.toStdString();
    EXPECT_TRUE(status.output.endsWith(QStringLiteral("решение для активного движка: будет скачана при запуске\n")));

    const ProgramRun refused = runSayloom({QStringLiteral("--fetch-model"), QStringLiteral("--source=hf"), QStringLiteral("--to"),
                                    QStringLiteral("out")},
                                   tinyWhisper, folder.path());
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(refused.output, QStringLiteral("модель: openai_whisper-tiny\n"
                                             "источник: hf   зеркало: http://127.0.0.1:9/mirror/\n"
                                             "папка: ")
                                  + folder.path() + QStringLiteral("/out/openai_whisper-tiny\n"
                                                                   "✗ --to работает только с --source=mirror: остальные "
                                                                   "источники пишут в свой кэш\n"));
}

TEST(ModelCommandLine, InstallThenDeleteThroughTheProgram)
{
    QTemporaryDir folder;
    writeModelFile(folder.path() + QStringLiteral("/weights.bin"), 21 * 1000 * 1000);
    writeZip(folder.path() + QStringLiteral("/tiny.zip"),
             {{QStringLiteral("openai_whisper-tiny/ggml-model.bin"), readAll(folder.path() + QStringLiteral("/weights.bin"))}});
    const ProgramRun installed = runSayloom({QStringLiteral("--install-model"), QStringLiteral("tiny.zip"), QStringLiteral("--to"),
                                      QStringLiteral("models")},
                                     tinyWhisper, folder.path());
    EXPECT_EQ(installed.exitCode, 0) << installed.output.toStdString();
    EXPECT_TRUE(installed.output.endsWith(QStringLiteral("✓ модель установлена\n"))) << installed.output.toStdString();
    EXPECT_TRUE(QFile::exists(folder.path() + QStringLiteral("/models/openai_whisper-tiny/ggml-model.bin")));

    // "--install-model" without a value after it does not count: the delete command runs.
    const QStringList deleteArguments{QStringLiteral("--delete-model"), QStringLiteral("--to"), QStringLiteral("models"),
                                      QStringLiteral("--install-model")};
    const ProgramRun deleted = runSayloom(deleteArguments, tinyWhisper, folder.path());
    EXPECT_EQ(deleted.exitCode, 0);
    EXPECT_TRUE(deleted.output.endsWith(QStringLiteral("✓ модель удалена\n"))) << deleted.output.toStdString();
    const ProgramRun again = runSayloom(deleteArguments, tinyWhisper, folder.path());
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_TRUE(again.output.endsWith(QStringLiteral("модели там нет — удалять нечего\n"))) << again.output.toStdString();
}
