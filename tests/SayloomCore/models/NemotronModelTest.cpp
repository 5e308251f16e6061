#include "LoopbackHttpServer.h"
#include "ModelTestSupport.h"

#include "TestSupport.h"
#include "diarization/NemotronModel.h"
#include "models/MirrorModelDownloader.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace sayloom;
using namespace sayloom::testing;
using MirrorModelDownloader::MirrorError;

namespace {

QString validationDetail(const QString &folder)
{
    try {
        NemotronModel::validate(folder);
    } catch (const MirrorError &error) {
        EXPECT_EQ(error.kind(), MirrorError::Kind::incompleteAfterUnpack);
        return error.detail();
    }
    return QStringLiteral("valid");
}

void overwrite(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
}

QString errorText(QCoro::Task<> task)
{
    try {
        runSync(std::move(task));
    } catch (const Error &error) {
        return error.message();
    }
    return QStringLiteral("no error");
}

} // namespace

TEST(NemotronModel, FixedNames)
{
    EXPECT_EQ(NemotronModel::preset, QStringLiteral("c128-split-w8a8"));
    EXPECT_EQ(NemotronModel::archiveName, QStringLiteral("nemotron-3-diarization-c128-split-w8a8.zip"));
    EXPECT_EQ(QFileInfo(NemotronModel::defaultFolder()).fileName(), NemotronModel::folderName);
}

TEST(NemotronModel, ValidationNamesTheFirstMissingItem)
{
    struct Case {
        const char *what;
        std::function<void(const QString &folder)> spoil;
        QString detail;
    };
    const QList<Case> cases = {
        {"complete", [](const QString &) {}, QStringLiteral("valid")},
        {"stamp with spaces and line breaks", [](const QString &f) { overwrite(f + "/.sayloom-nemotron-weights", "  ga-2026-09-23 \r\n\n"); },
         QStringLiteral("valid")},
        {"model missing", [](const QString &f) { QFile::remove(f + "/ggml-model.bin"); }, QStringLiteral("модель без весов")},
        {"model too small to be real", [](const QString &f) { writeModelFile(f + "/ggml-model.bin", 4096); },
         QStringLiteral("модель без весов")},
        {"model without the ggml magic", [](const QString &f) { writeModelFile(f + "/ggml-model.bin", 41000000, "ZZZZ"); },
         QStringLiteral("модель без весов")},
        {"silence embedding one byte short, projection missing too",
         [](const QString &f) {
             overwrite(f + "/learnable_sil_emb.bin", QByteArray(2047, 'x'));
             QFile::remove(f + "/pre_encode_proj_t.bin");
         },
         QStringLiteral("нет learnable_sil_emb.bin")},
        {"projection missing", [](const QString &f) { QFile::remove(f + "/pre_encode_proj_t.bin"); },
         QStringLiteral("нет pre_encode_proj_t.bin")},
        {"projection one float long", [](const QString &f) { overwrite(f + "/pre_encode_proj_t.bin", QByteArray(4096 * 512 + 4, 'x')); },
         QStringLiteral("нет pre_encode_proj_t.bin")},
        {"other version", [](const QString &f) { overwrite(f + "/.sayloom-nemotron-weights", "ga-2026-01-01\n"); },
         QStringLiteral("другая версия весов")},
        {"empty stamp", [](const QString &f) { overwrite(f + "/.sayloom-nemotron-weights", ""); }, QStringLiteral("другая версия весов")},
        {"missing stamp", [](const QString &f) { QFile::remove(f + "/.sayloom-nemotron-weights"); }, QStringLiteral("другая версия весов")},
        {"stamp not UTF-8", [](const QString &f) { overwrite(f + "/.sayloom-nemotron-weights", "ga-2026-09-23\xff"); },
         QStringLiteral("другая версия весов")},
    };
    for (const Case &c : cases) {
        QTemporaryDir root;
        const QString folder = root.path() + u'/' + NemotronModel::folderName;
        writeNemotronWeights(folder);
        c.spoil(folder);
        EXPECT_EQ(validationDetail(folder), c.detail) << c.what;
        EXPECT_EQ(NemotronModel::isComplete(folder), c.detail == u"valid") << c.what;
    }
    QTemporaryDir root;
    EXPECT_EQ(validationDetail(root.path() + QStringLiteral("/absent")), QStringLiteral("модель без весов"));
}

TEST(NemotronModel, DownloadNeverReachesAMirrorItMustNotUse)
{
    QTemporaryDir root;
    LoopbackHttpServer server;
    const QString folder = root.path() + u'/' + NemotronModel::folderName;
    const QString zip = root.path() + QStringLiteral("/weights.zip");
    writeZip(zip, nemotronWeightsEntries());
    LoopbackHttpServer::Resource archive;
    archive.file = zip;
    server.setResource(NemotronModel::archiveName.toUtf8(), archive);
    LoopbackHttpServer::Resource sums;
    sums.body = (MirrorModelDownloader::sha256Hex(zip) + QStringLiteral("  ") + NemotronModel::archiveName + u'\n').toUtf8();
    server.setResource("SHA256SUMS", sums);

    // Mirror switched off: refused before any request, the folder untouched.
    EXPECT_EQ(errorText(NemotronModel::download(folder, server.baseUrl(), false)),
              QStringLiteral("Зеркало не раздаёт эту модель (зеркало выключено в настройках)"));
    EXPECT_FALSE(QFile::exists(folder));

    // The program pins no digest for the weights archive yet: whatever the mirror's list says,
    // the archive is not taken from it.
    EXPECT_EQ(errorText(NemotronModel::download(folder, server.baseUrl(), true)),
              QStringLiteral("Для архива nemotron-3-diarization-c128-split-w8a8.zip в программе не закреплена "
                             "контрольная сумма — с зеркала он не берётся"));
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_FALSE(QFile::exists(folder));

    // Weights already in place: nothing to do, even with the mirror off.
    writeNemotronWeights(folder);
    EXPECT_EQ(errorText(NemotronModel::download(folder, server.baseUrl(), false)), QStringLiteral("no error"));
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST(NemotronModel, InstallReplacesOnlyWithValidWeightsAndDeleteRemoves)
{
    QTemporaryDir root;
    const QString folder = root.path() + QStringLiteral("/Models/") + NemotronModel::folderName;
    const QString good = root.path() + QStringLiteral("/good.zip");
    writeZip(good, nemotronWeightsEntries());
    const QString old = root.path() + QStringLiteral("/old.zip");
    writeZip(old, nemotronWeightsEntries(NemotronModel::folderName, "ga-2025-01-01"));

    EXPECT_EQ(errorText(NemotronModel::install(old, folder)), QStringLiteral("Архив неполный (другая версия весов) — скачайте его заново"));
    EXPECT_FALSE(QFile::exists(folder));
    EXPECT_EQ(errorText(NemotronModel::install(good, folder)), QStringLiteral("no error"));
    EXPECT_TRUE(NemotronModel::isValid(folder));
    EXPECT_EQ(entriesOf(root.path() + QStringLiteral("/Models")), QStringList{NemotronModel::folderName});

    // A later wrong archive leaves the installed weights as they were.
    EXPECT_EQ(errorText(NemotronModel::install(old, folder)), QStringLiteral("Архив неполный (другая версия весов) — скачайте его заново"));
    EXPECT_TRUE(NemotronModel::isValid(folder));

    EXPECT_EQ(errorText(NemotronModel::deleteModel(folder)), QStringLiteral("no error"));
    EXPECT_FALSE(QFile::exists(folder));
    EXPECT_EQ(errorText(NemotronModel::deleteModel(folder)), QStringLiteral("no error"));
}
