#include "LoopbackHttpServer.h"
#include "ModelTestSupport.h"

#include "TestSupport.h"
#include "models/ModelDownloader.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace sayloom;
using namespace sayloom::testing;

namespace {

constexpr qint64 megabytes = 1000 * 1000;

// A hub that publishes model files under the paths of the public conversions. The files are
// mostly holes: what the install check reads is the magic and the size.
struct HubFixture {
    QTemporaryDir folder;
    LoopbackHttpServer server;
    LifecycleLines log;
    ModelSettings settings = settingsIn(folder, server.baseUrl(), server.baseUrl());

    QByteArray publish(const QByteArray &path, qint64 size)
    {
        const QString file = folder.path() + QStringLiteral("/hub-") + QString::number(qHash(path)) + QStringLiteral(".bin");
        writeModelFile(file, size);
        LoopbackHttpServer::Resource resource;
        resource.file = file;
        resource.etag = "\"hub\"";
        server.setResource(path, resource);
        return path;
    }
};

} // namespace

TEST(ModelDownloader, ParakeetFallsBackFromTheMirrorToTheHub)
{
    HubFixture f;
    f.publish("ggml-org/parakeet-GGUF/resolve/main/parakeet-tdt-0.6b-v3-f16.bin", 310 * megabytes);
    const ASRModelTarget v3 = ASRModelTarget::parakeet(ParakeetModel::v3);
    QList<ModelProgressReport> reports;
    ModelProgressHandler progress = [&reports](const ModelProgressReport &report) { reports.append(report); };
    runSync(ModelDownloader::download(v3, f.settings, progress));
    EXPECT_TRUE(v3.isInstalled(f.settings));
    // The program knows the mirror's archive but has no released digest for it: the mirror is not
    // trusted, the hub serves.
    EXPECT_EQ(f.log.lines(),
              (QStringList{QStringLiteral("[model] Parakeet v3: зеркало недоступно (Для архива parakeet-tdt-0.6b-v3-int8.zip "
                                          "в программе не закреплена контрольная сумма — с зеркала он не берётся) — "
                                          "переходим на HuggingFace"),
                           QStringLiteral("[model] Parakeet v3: источник — HuggingFace")}));
    EXPECT_TRUE(f.server.requestsFor("SHA256SUMS").isEmpty());
    EXPECT_EQ(entriesOf(f.settings.modelsRoot + QStringLiteral("/parakeet")), QStringList{QStringLiteral("parakeet-tdt-0.6b-v3")});
    ASSERT_FALSE(reports.isEmpty());
    EXPECT_EQ(reports.last().fraction, 1.0);
}

TEST(ModelDownloader, MirrorOffAndWhisperGoStraightToTheHub)
{
    HubFixture f;
    f.settings.modelMirrorEnabled = false;
    f.publish("ggml-org/parakeet-GGUF/resolve/main/parakeet-tdt-0.6b-v3-f16.bin", 310 * megabytes);
    f.publish("ggerganov/whisper.cpp/resolve/main/ggml-base.bin", 148 * megabytes);
    runSync(ModelDownloader::download(ASRModelTarget::parakeet(ParakeetModel::v3), f.settings));
    f.settings.modelMirrorEnabled = true;
    const ASRModelTarget base = ASRModelTarget::whisper(QStringLiteral("openai_whisper-base"));
    runSync(ModelDownloader::download(base, f.settings));
    EXPECT_TRUE(base.isInstalled(f.settings));
    EXPECT_EQ(f.log.lines(), (QStringList{QStringLiteral("[model] Parakeet v3: источник — HuggingFace"),
                                          QStringLiteral("[model] Whisper Base: источник — HuggingFace")}));
    for (const auto &request : f.server.requests())
        EXPECT_FALSE(request.path.endsWith(".zip") || request.path == "SHA256SUMS") << request.path.toStdString();
}

TEST(ModelDownloader, HubAddressesOfTheCatalogue)
{
    const QString hub = QStringLiteral("https://huggingface.co/");
    struct Case {
        ASRModelTarget target;
        std::optional<QString> address;
    };
    const QList<Case> cases = {
        {ASRModelTarget::whisper(QStringLiteral("openai_whisper-base")),
         hub + QStringLiteral("ggerganov/whisper.cpp/resolve/main/ggml-base.bin")},
        {ASRModelTarget::whisper(QStringLiteral("openai_whisper-large-v3-v20240930_turbo_632MB")),
         hub + QStringLiteral("ggerganov/whisper.cpp/resolve/main/ggml-large-v3-turbo-q5_0.bin")},
        {ASRModelTarget::whisper(QStringLiteral("openai_whisper-medium")),
         hub + QStringLiteral("ggerganov/whisper.cpp/resolve/main/ggml-medium.bin")},
        {ASRModelTarget::whisper(QStringLiteral("../../evil")), std::nullopt},
        {ASRModelTarget::parakeet(ParakeetModel::v3),
         hub + QStringLiteral("ggml-org/parakeet-GGUF/resolve/main/parakeet-tdt-0.6b-v3-f16.bin")},
        {ASRModelTarget::parakeet(ParakeetModel::ultra), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ModelDownloader::hubAddress(c.target, hub), c.address) << c.target.displayName().toStdString();
}

TEST(ModelDownloader, FailuresKeepTheInstalledModelAndSayWhy)
{
    HubFixture f;
    f.settings.modelMirrorEnabled = false;
    const ASRModelTarget base = ASRModelTarget::whisper(QStringLiteral("openai_whisper-base"));
    writeModelFile(base.modelFilePath(f.settings), 150 * megabytes);
    // The hub serves something that is not a model of that size.
    f.publish("ggerganov/whisper.cpp/resolve/main/ggml-base.bin", 2 * megabytes);
    try {
        runSync(ModelDownloader::download(base, f.settings));
        FAIL() << "a file that is too small must be refused";
    } catch (const ModelDownloadError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Скачанный файл не похож на модель Whisper Base — скачайте её заново"));
    }
    EXPECT_TRUE(base.isInstalled(f.settings));
    EXPECT_EQ(entriesOf(f.settings.modelsRoot + QStringLiteral("/whisper")), QStringList{QStringLiteral("openai_whisper-base")});

    try {
        runSync(ModelDownloader::download(ASRModelTarget::parakeet(ParakeetModel::ultra), f.settings));
        FAIL() << "Ultra is not on the hub";
    } catch (const ModelDownloadError &error) {
        EXPECT_TRUE(error.message().startsWith(QStringLiteral("Модель Parakeet Ultra не опубликована на HuggingFace")));
    }

    f.settings.hubBase = QStringLiteral("http://hub.example/");
    EXPECT_ANY_THROW(runSync(ModelDownloader::download(base, f.settings)));
    EXPECT_TRUE(f.log.lines().isEmpty());
}

TEST(ModelDownloader, CancellationNeverFallsBack)
{
    HubFixture f;
    LoopbackHttpServer::Resource sums;
    sums.body = QByteArray(64, 'a') + "  big.zip\n";
    f.server.setResource("SHA256SUMS", sums);
    f.publish("ggerganov/whisper.cpp/resolve/main/ggml-base.bin", 400 * megabytes);
    CancellationSource source;
    ModelProgressHandler progress = [&source](const ModelProgressReport &report) {
        if (report.received > 0)
            source.cancel();
    };
    const ASRModelTarget base = ASRModelTarget::whisper(QStringLiteral("openai_whisper-base"));
    EXPECT_THROW(runSync(ModelDownloader::download(base, f.settings, progress, source.token())),
                 CancellationError);
    EXPECT_FALSE(base.isInstalled(f.settings));
    EXPECT_TRUE(f.log.lines().isEmpty());
    // A mirror failure seen by a cancelled task is a cancellation too: no fallback to the hub.
    f.publish("ggml-org/parakeet-GGUF/resolve/main/parakeet-tdt-0.6b-v3-f16.bin", 310 * megabytes);
    f.server.clearRequests();
    EXPECT_THROW(runSync(ModelDownloader::download(ASRModelTarget::parakeet(ParakeetModel::v3), f.settings, {}, source.token())),
                 CancellationError);
    EXPECT_TRUE(f.server.requests().isEmpty());
    EXPECT_TRUE(f.log.lines().isEmpty());
    // The partial file stays for the next attempt.
    const QStringList left = entriesOf(f.settings.modelsRoot + QStringLiteral("/whisper"));
    EXPECT_TRUE(left.contains(QStringLiteral(".sl-model-partial-openai_whisper-base.bin"))) << left.join(u' ').toStdString();
}
