#include "LoopbackHttpServer.h"
#include "ModelTestSupport.h"

#include "TestSupport.h"
#include "diarization/NemotronModel.h"
#include "models/ModelCommands.h"
#include "models/ModelPrefetch.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace sayloom;
using namespace sayloom::testing;

namespace {

constexpr qint64 megabytes = 1000 * 1000;
const ASRModelTarget v3 = ASRModelTarget::parakeet(ParakeetModel::v3);
const ASRModelTarget ultra = ASRModelTarget::parakeet(ParakeetModel::ultra);

struct CommandFixture {
    QTemporaryDir folder;
    LoopbackHttpServer server;
    ModelPrefetch prefetch;
    ModelCommands::Context context = [this] {
        ModelCommands::Context c;
        c.settings = settingsIn(folder, server.baseUrl(), server.baseUrl());
        c.prefetch = &prefetch;
        c.workingDirectory = folder.path();
        c.nemotronFolder = folder.path() + QStringLiteral("/Models/nemotron-3-diarization-c128-split-w8a8");
        return c;
    }();
    QString models() const { return context.settings.modelsRoot; }
};

} // namespace

TEST(ModelCommands, StatusNamesWhatTranscribesWhileTheChosenModelIsMissing)
{
    CommandFixture f;
    f.context.settings.whisperModel = QStringLiteral("openai_whisper-small");
    writeModelFile(v3.modelFilePath(f.context.settings), 310 * megabytes);
    const auto result = ModelCommands::modelStatus(f.context);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.lines, (QStringList{
                                QStringLiteral("Whisper Small: НЕ скачана"),
                                QStringLiteral("  ") + f.models() + QStringLiteral("/whisper/openai_whisper-small"),
                                QStringLiteral("Parakeet v3: скачана"),
                                QStringLiteral("  ") + f.models() + QStringLiteral("/parakeet/parakeet-tdt-0.6b-v3"),
                                QStringLiteral("Parakeet Ultra (активный движок): НЕ скачана"),
                                QStringLiteral("  ") + f.models() + QStringLiteral("/parakeet/parakeet-ultra"),
                                QStringLiteral("сейчас расшифровывает: Parakeet v3 — пока Parakeet Ultra не скачана"),
                                QStringLiteral("Nemotron 3 Diarization (диаризация offline, не нужна): НЕ скачана"),
                                QStringLiteral("  ") + f.context.nemotronFolder,
                                QStringLiteral("авто-скачивание при запуске: вкл"),
                                QStringLiteral("решение для активного движка: будет скачана при запуске"),
                            }));
    f.context.settings.autoDownloadModel = false;
    EXPECT_EQ(ModelCommands::modelStatus(f.context).lines.last(),
              QStringLiteral("решение для активного движка: авто-скачивание выключено в настройках"));
    EXPECT_EQ(f.prefetch.generation(), 0);
}

TEST(ModelCommands, FetchRefusals)
{
    CommandFixture f;
    f.context.settings.parakeetEngine = false;
    f.context.settings.whisperModel = QStringLiteral("openai_whisper-base");
    const auto refused = runSync(ModelCommands::fetchModel({QStringLiteral("--fetch-model"), QStringLiteral("--source=hf"),
                                                            QStringLiteral("--to"), QStringLiteral("out")},
                                                           f.context));
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(refused.lines, (QStringList{
                                 QStringLiteral("модель: Whisper Base"),
                                 QStringLiteral("источник: hf   зеркало: ") + f.server.baseUrl(),
                                 QStringLiteral("папка: ") + f.folder.path() + QStringLiteral("/out/openai_whisper-base"),
                                 QStringLiteral("✗ --to работает только с --source=mirror: остальные источники пишут в свой кэш"),
                             }));
    EXPECT_TRUE(f.server.requests().isEmpty());

    const auto whisperFromMirror = runSync(ModelCommands::fetchModel(
        {QStringLiteral("--fetch-model"), QStringLiteral("--source=mirror"), QStringLiteral("--to")}, f.context));
    EXPECT_EQ(whisperFromMirror.exitCode, 1);
    EXPECT_EQ(whisperFromMirror.lines[2], QStringLiteral("папка: ") + f.models() + QStringLiteral("/whisper/openai_whisper-base"));
    EXPECT_EQ(whisperFromMirror.lines.last(), QStringLiteral("✗ не удалось: Зеркало не раздаёт эту модель (Whisper Base)"));
}

TEST(ModelCommands, FetchWithAnUnknownSourceUsesTheApplicationsOwnFetch)
{
    CommandFixture f;
    const QString file = f.folder.path() + QStringLiteral("/hub.bin");
    writeModelFile(file, 148 * megabytes);
    LoopbackHttpServer::Resource resource;
    resource.file = file;
    f.server.setResource("ggerganov/whisper.cpp/resolve/main/ggml-base.bin", resource);
    f.context.settings.parakeetEngine = false;
    f.context.settings.whisperModel = QStringLiteral("openai_whisper-base");
    QStringList live;
    f.context.print = [&live](const QString &line) { live.append(line); };
    const auto result = runSync(ModelCommands::fetchModel({QStringLiteral("--fetch-model"), QStringLiteral("--source"),
                                                           QStringLiteral("mirror")},
                                                          f.context));
    EXPECT_EQ(result.lines[1], QStringLiteral("источник: auto   зеркало: ") + f.server.baseUrl());
    EXPECT_EQ(result.lines.last(), QStringLiteral("✓ модель на месте и полна"));
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(live, result.lines);
    EXPECT_TRUE(result.lines.contains(QStringLiteral("  100%")));
}

TEST(ModelCommands, InstallAndDelete)
{
    CommandFixture f;
    f.context.settings.parakeetModel = ParakeetModel::ultra;
    // A zip the inspection does not recognise goes to the selected model's folder.
    const QString zip = f.folder.path() + QStringLiteral("/unknown.zip");
    writeZip(zip, {{QStringLiteral("something/ggml-model.bin"), modelBytes()}});
    const auto wrong = ModelCommands::installModel({QStringLiteral("--install-model"), QStringLiteral("unknown.zip")}, f.context);
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_EQ(wrong.lines, (QStringList{
                               QStringLiteral("архив: unknown.zip"),
                               QStringLiteral("папка: ") + f.models() + QStringLiteral("/parakeet/parakeet-ultra"),
                               QStringLiteral("✗ не удалось: Это не тот архив — внутри нет модели. Нужен файл parakeet-ultra.zip"),
                           }));

    // A recognised one goes to its own model's folder, here with "--to".
    const QString weights = f.folder.path() + QStringLiteral("/w/parakeet-tdt-0.6b-v3/ggml-model.bin");
    writeModelFile(weights, 310 * megabytes);
    const QString v3Zip = f.folder.path() + QStringLiteral("/v3.zip");
    writeZip(v3Zip, {{QStringLiteral("parakeet-tdt-0.6b-v3/ggml-model.bin"), readAll(weights)}});
    const auto installed = ModelCommands::installModel(
        {QStringLiteral("--install-model"), v3Zip, QStringLiteral("--to"), QStringLiteral("elsewhere")}, f.context);
    EXPECT_EQ(installed.lines.value(1), QStringLiteral("папка: ") + f.folder.path() + QStringLiteral("/elsewhere/parakeet-tdt-0.6b-v3"));
    EXPECT_EQ(installed.lines.last(), QStringLiteral("✓ модель установлена"));
    EXPECT_EQ(installed.exitCode, 0);

    f.context.settings.parakeetModel = ParakeetModel::v3;
    const QStringList deleteArguments{QStringLiteral("--delete-model"), QStringLiteral("--to"), QStringLiteral("elsewhere")};
    const auto deleted = ModelCommands::deleteModel(deleteArguments, f.context);
    EXPECT_EQ(deleted.lines.last(), QStringLiteral("✓ модель удалена"));
    EXPECT_EQ(deleted.exitCode, 0);
    const auto again = ModelCommands::deleteModel(deleteArguments, f.context);
    EXPECT_EQ(again.lines.last(), QStringLiteral("модели там нет — удалять нечего"));
    EXPECT_EQ(again.exitCode, 0);
}

TEST(ModelCommands, ProgressLinesComeInSteps)
{
    const QList<double> fractions = {0.0, 0.03, 0.04, 0.06, 0.09, 1.0, 1.0};
    ModelCommands::ProgressMeter speech(5);
    ModelCommands::ProgressMeter diarizer(10);
    QStringList speechLines;
    QStringList diarizerLines;
    for (const double fraction : fractions) {
        if (auto line = speech.line(fraction, qint64(fraction * 600e6), 600000000, ModelDownloadPhase::downloading(1, 2).description()))
            speechLines.append(*line);
        if (auto line = diarizer.line(fraction, 0, 0, QString()))
            diarizerLines.append(*line);
    }
    EXPECT_EQ(speechLines, (QStringList{QStringLiteral("  4%  24/600 МБ  downloading(completed: 1, total: 2)"),
                                        QStringLiteral("  9%  54/600 МБ  downloading(completed: 1, total: 2)"),
                                        QStringLiteral("  100%  600/600 МБ  downloading(completed: 1, total: 2)"),
                                        QStringLiteral("  100%  600/600 МБ  downloading(completed: 1, total: 2)")}));
    EXPECT_EQ(diarizerLines, (QStringList{QStringLiteral("  9%"), QStringLiteral("  100%"), QStringLiteral("  100%")}));
}

TEST(ModelCommands, DiarizerInstallStatusAndDelete)
{
    CommandFixture f;
    const QString heading = QStringLiteral("модель: Nemotron 3 Diarization (c128-split-w8a8)");
    const QString elsewhere = f.folder.path() + QStringLiteral("/elsewhere/nemotron-3-diarization-c128-split-w8a8");
    writeZip(f.folder.path() + QStringLiteral("/weights.zip"), nemotronWeightsEntries());

    // "--to" puts the weights under the given folder (relative to the working directory).
    const auto installed = runSync(ModelCommands::diarizerModel({QStringLiteral("--install-diarizer-model"), QStringLiteral("weights.zip"),
                                                                 QStringLiteral("--to"), QStringLiteral("elsewhere")},
                                                                f.context));
    EXPECT_EQ(installed.lines, (QStringList{heading, QStringLiteral("папка: ") + elsewhere, QStringLiteral("✓ модель на месте и полна")}));
    EXPECT_EQ(installed.exitCode, 0);
    EXPECT_TRUE(NemotronModel::isValid(elsewhere));

    // Without "--to" the context's folder; the status then reports the weights.
    const auto inPlace = runSync(ModelCommands::diarizerModel({QStringLiteral("--install-diarizer-model"), QStringLiteral("weights.zip")}, f.context));
    EXPECT_EQ(inPlace.lines.value(1), QStringLiteral("папка: ") + f.context.nemotronFolder);
    EXPECT_EQ(inPlace.exitCode, 0);
    f.context.diarizerEngine = QStringLiteral("hybrid");
    f.context.diarizerUsesNemotron = true;
    EXPECT_TRUE(ModelCommands::modelStatus(f.context).lines.contains(
        QStringLiteral("Nemotron 3 Diarization (диаризация hybrid, нужна): скачана")));

    const QStringList deleteArguments{QStringLiteral("--delete-diarizer-model"), QStringLiteral("--to"), QStringLiteral("elsewhere")};
    const auto deleted = runSync(ModelCommands::diarizerModel(deleteArguments, f.context));
    EXPECT_EQ(deleted.lines, (QStringList{heading, QStringLiteral("папка: ") + elsewhere, QStringLiteral("✓ модель удалена")}));
    EXPECT_EQ(deleted.exitCode, 0);
    EXPECT_FALSE(QFile::exists(elsewhere));
    EXPECT_TRUE(NemotronModel::isValid(f.context.nemotronFolder));
    // Deleting what is not there is no failure.
    EXPECT_EQ(runSync(ModelCommands::diarizerModel(deleteArguments, f.context)).lines.last(), QStringLiteral("✓ модель удалена"));
}

TEST(ModelCommands, DiarizerInstallRefusesBadArchives)
{
    struct Case {
        const char *what;
        QList<ZipEntry> entries;
        QString failure;
    };
    QList<ZipEntry> escaping = nemotronWeightsEntries();
    escaping.append({QStringLiteral("nemotron-3-diarization-c128-split-w8a8/../../escaped.bin"), "x"});
    const QList<Case> cases = {
        {"wrong top folder", nemotronWeightsEntries(QStringLiteral("weights")),
         QStringLiteral("✗ не удалось: Это не тот архив — внутри нет модели. Нужен файл nemotron-3-diarization-c128-split-w8a8.zip")},
        {"dot-dot entry", escaping,
         QStringLiteral("✗ не удалось: Архив отклонён: недопустимая запись внутри («nemotron-3-diarization-c128-split-w8a8/../../escaped.bin»)")},
        {"other weights version", nemotronWeightsEntries(NemotronModel::folderName, "ga-2025-01-01"),
         QStringLiteral("✗ не удалось: Архив неполный (другая версия весов) — скачайте его заново")},
    };
    for (const Case &c : cases) {
        CommandFixture f;
        writeZip(f.folder.path() + QStringLiteral("/bad.zip"), c.entries);
        const auto result = runSync(ModelCommands::diarizerModel({QStringLiteral("--install-diarizer-model"), QStringLiteral("bad.zip"),
                                                                  QStringLiteral("--to"), QStringLiteral("out")},
                                                                 f.context));
        EXPECT_EQ(result.lines.value(2), c.failure) << c.what;
        EXPECT_EQ(result.lines.size(), 3) << c.what;
        EXPECT_EQ(result.exitCode, 1) << c.what;
        EXPECT_FALSE(QFile::exists(f.folder.path() + QStringLiteral("/out/nemotron-3-diarization-c128-split-w8a8"))) << c.what;
        EXPECT_FALSE(QFile::exists(f.folder.path() + QStringLiteral("/escaped.bin"))) << c.what;
    }
}

TEST(ModelCommands, DiarizerFetchIsRefusedForAnUnpinnedArchive)
{
    CommandFixture f;
    const QString zip = f.folder.path() + QStringLiteral("/weights.zip");
    writeZip(zip, nemotronWeightsEntries());
    LoopbackHttpServer::Resource archive;
    archive.file = zip;
    f.server.setResource(NemotronModel::archiveName.toUtf8(), archive);
    // "--install-diarizer-model" with nothing after it is a fetch.
    for (const QString &option : {QStringLiteral("--fetch-diarizer-model"), QStringLiteral("--install-diarizer-model")}) {
        const auto result = runSync(ModelCommands::diarizerModel({option}, f.context));
        EXPECT_EQ(result.lines, (QStringList{
                                    QStringLiteral("модель: Nemotron 3 Diarization (c128-split-w8a8)"),
                                    QStringLiteral("папка: ") + f.context.nemotronFolder,
                                    QStringLiteral("зеркало: ") + f.server.baseUrl(),
                                    QStringLiteral("✗ не удалось: Для архива nemotron-3-diarization-c128-split-w8a8.zip в программе не "
                                                   "закреплена контрольная сумма — с зеркала он не берётся"),
                                }))
            << option.toStdString();
        EXPECT_EQ(result.exitCode, 1);
    }
    EXPECT_TRUE(f.server.requests().isEmpty());

    // Complete weights already in the folder: nothing is fetched and the command succeeds.
    writeNemotronWeights(f.context.nemotronFolder);
    f.context.settings.modelMirrorEnabled = false;
    const auto present = runSync(ModelCommands::diarizerModel({QStringLiteral("--fetch-diarizer-model")}, f.context));
    EXPECT_EQ(present.lines.last(), QStringLiteral("✓ модель на месте и полна"));
    EXPECT_EQ(present.exitCode, 0);
    EXPECT_TRUE(f.server.requests().isEmpty());
}
