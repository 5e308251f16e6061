#include "LoopbackHttpServer.h"
#include "ModelTestSupport.h"

#include "TestSupport.h"
#include "models/MirrorModelDownloader.h"
#include "models/ResumableDownload.h"

#include <QCryptographicHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace sayloom;
using namespace sayloom::testing;
using MirrorError = MirrorModelDownloader::MirrorError;

namespace {

QByteArray sha256(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// A mirror with one archive of a model folder named "test-model" and its SHA256SUMS.
struct MirrorFixture {
    QTemporaryDir folder;
    LoopbackHttpServer server;
    QString root = folder.path() + QStringLiteral("/Models");
    QString installFolder = root + QStringLiteral("/test-model");
    QString archiveName = QStringLiteral("test-model.zip");
    QByteArray archive;
    QList<ModelProgressReport> reports;

    explicit MirrorFixture(const QList<ZipEntry> &entries = {{QStringLiteral("test-model/ggml-model.bin"), modelBytes(300000)}})
    {
        const QString zip = folder.path() + QStringLiteral("/built.zip");
        writeZip(zip, entries);
        archive = readAll(zip);
        serve();
    }

    void serve(LoopbackHttpServer::Resource resource = {})
    {
        resource.body = archive;
        if (resource.etag.isEmpty())
            resource.etag = "\"a1\"";
        server.setResource(archiveName.toUtf8(), resource);
        LoopbackHttpServer::Resource sums;
        sums.body = sha256(archive) + "  " + archiveName.toUtf8() + '\n';
        server.setResource("SHA256SUMS", sums);
    }

    void download(MirrorModelDownloader::Verify verify = {})
    {
        if (!verify)
            verify = [](const QString &candidate) {
                if (!ASRModelTarget::isModelFolderComplete(candidate))
                    throw MirrorError::incompleteAfterUnpack(QStringLiteral("модели без весов"));
            };
        ModelProgressHandler progress = [this](const ModelProgressReport &report) { reports.append(report); };
        runSync(MirrorModelDownloader::download(archiveName, verify, installFolder, server.baseUrl(), progress));
    }

    QString partial() const { return MirrorModelDownloader::partialFilePath(installFolder, archiveName); }
};

template <class F>
MirrorError mirrorErrorOf(F &&action)
{
    try {
        action();
    } catch (const MirrorError &error) {
        return error;
    }
    ADD_FAILURE() << "no mirror error";
    return MirrorError::notMirrored(QString());
}

} // namespace

TEST(MirrorModelDownloader, ChecksumListLinesAreReadLikeTheUsualTools)
{
    const QString digest = QString(64, u'a');
    const QString upper = QString(64, u'B');
    struct Case {
        QString text;
        std::optional<QString> digest;
    };
    const QList<Case> cases = {
        {digest + QStringLiteral("  parakeet-ultra.zip\n"), digest},
        {upper + QStringLiteral(" *parakeet-ultra.zip"), upper.toLower()},
        {digest + QStringLiteral("  other.zip\n") + upper + QStringLiteral("  parakeet-ultra.zip\n"), upper.toLower()},
        {QString(63, u'c') + QStringLiteral("  parakeet-ultra.zip\n") + digest + QStringLiteral("  parakeet-ultra.zip"),
         std::nullopt},
        {QStringLiteral("parakeet-ultra.zip\n\n"), std::nullopt},
        {digest + QStringLiteral("  parakeet-ultra.zip.part"), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MirrorModelDownloader::parseChecksums(c.text, QStringLiteral("parakeet-ultra.zip")), c.digest) << c.text.toStdString();
}

TEST(MirrorModelDownloader, AddressesJoinWithOneSlashAndMustBeSecure)
{
    EXPECT_EQ(MirrorModelDownloader::mirrorURL(QStringLiteral("https://m.example/r/"), QStringLiteral("a.zip")),
              QStringLiteral("https://m.example/r/a.zip"));
    EXPECT_EQ(MirrorModelDownloader::mirrorURL(QStringLiteral("https://m.example/r"), QStringLiteral("a.zip")),
              QStringLiteral("https://m.example/r/a.zip"));
    const QList<std::pair<QString, bool>> addresses = {
        {QStringLiteral("https://mirror.example/models/"), true},
        {QStringLiteral("http://127.0.0.1:8080/"), true},
        {QStringLiteral("http://localhost/models"), true},
        {QStringLiteral("http://[::1]:9000/"), true},
        {QStringLiteral("http://mirror.example/models/"), false},
        {QStringLiteral("http://127.0.0.1.example.com/"), false},
        {QStringLiteral("ftp://mirror.example/"), false},
        {QStringLiteral("file:///tmp/models/"), false},
        {QStringLiteral("mirror.example/models"), false},
    };
    for (const auto &[address, allowed] : addresses)
        EXPECT_EQ(MirrorModelDownloader::isAllowedAddress(address), allowed) << address.toStdString();

    MirrorFixture f;
    const auto error = mirrorErrorOf([&] {
        runSync(MirrorModelDownloader::download(f.archiveName, {}, f.installFolder, QStringLiteral("http://mirror.example/")));
    });
    EXPECT_EQ(error.kind(), MirrorError::Kind::insecureAddress);
}

TEST(MirrorModelDownloader, DownloadInstallsAndLeavesNothingBehind)
{
    MirrorFixture f;
    f.download();
    EXPECT_TRUE(ASRModelTarget::isModelFolderComplete(f.installFolder));
    EXPECT_EQ(entriesOf(f.root), QStringList{QStringLiteral("test-model")});
    ASSERT_GE(f.reports.size(), 4);
    EXPECT_EQ(f.reports.first(), (ModelProgressReport{0.0, 0, 0, ModelDownloadPhase::listing()}));
    EXPECT_EQ(f.reports[f.reports.size() - 2], (ModelProgressReport{0.92, 0, 0, ModelDownloadPhase::compiling()}));
    EXPECT_EQ(f.reports.last(), (ModelProgressReport{1.0, 0, 0, std::nullopt}));
    for (qsizetype i = 1; i + 2 < f.reports.size(); ++i) {
        EXPECT_TRUE(f.reports[i].phase && f.reports[i].phase->isDownloading());
        EXPECT_LE(f.reports[i].fraction, 0.9);
    }
}

TEST(MirrorModelDownloader, ResumesAfterACutTransfer)
{
    MirrorFixture f({{QStringLiteral("test-model/ggml-model.bin"), randomModelBytes(3 * 1024 * 1024)}});
    LoopbackHttpServer::Resource cut;
    cut.cutAfter = 1024 * 1024;
    cut.cutTimes = 1;
    f.serve(cut);
    EXPECT_ANY_THROW(f.download());
    const qint64 kept = QFileInfo(f.partial()).size();
    EXPECT_GT(kept, 0);
    EXPECT_TRUE(QFile::exists(ResumableDownload::sideFilePath(f.partial())));
    EXPECT_FALSE(QFile::exists(f.installFolder));

    f.download();
    EXPECT_TRUE(ASRModelTarget::isModelFolderComplete(f.installFolder));
    const auto requests = f.server.requestsFor(f.archiveName.toUtf8());
    ASSERT_GE(requests.size(), 2);
    EXPECT_EQ(requests.last().headers.value("range"), "bytes=" + QByteArray::number(kept) + '-');
    EXPECT_EQ(entriesOf(f.root), QStringList{QStringLiteral("test-model")});
}

TEST(MirrorModelDownloader, RestartsFromZeroOnceAfterRangeNotSatisfiable)
{
    MirrorFixture f;
    QDir().mkpath(f.root);
    {
        QFile partial(f.partial());
        partial.open(QIODevice::WriteOnly);
        partial.write(QByteArray(f.archive.size() + 10, 'x'));   // longer than the archive: 416
    }
    f.download();
    EXPECT_TRUE(ASRModelTarget::isModelFolderComplete(f.installFolder));
    const auto requests = f.server.requestsFor(f.archiveName.toUtf8());
    ASSERT_EQ(requests.size(), 2);
    EXPECT_TRUE(requests[0].headers.contains("range"));
    EXPECT_FALSE(requests[1].headers.contains("range"));

    // A server that answers 416 to everything: the second 416 reaches the caller, no third try.
    MirrorFixture g;
    LoopbackHttpServer::Resource refusing;
    refusing.status = 416;
    g.serve(refusing);
    QDir().mkpath(g.root);
    {
        QFile partial(g.partial());
        partial.open(QIODevice::WriteOnly);
        partial.write("abc");
    }
    try {
        g.download();
        ADD_FAILURE() << "a second 416 must fail";
    } catch (const ResumableDownload::ResumeError &error) {
        EXPECT_EQ(error.errorCase(), ResumableDownload::ResumeError::Case::rangeNotSatisfiable);
    }
    const auto refused = g.server.requestsFor(g.archiveName.toUtf8());
    ASSERT_EQ(refused.size(), 2);
    EXPECT_TRUE(refused[0].headers.contains("range"));
    EXPECT_FALSE(refused[1].headers.contains("range"));
    EXPECT_FALSE(QFile::exists(g.partial()));
}

TEST(MirrorModelDownloader, ChecksumMismatchRemovesThePartialAndItsTag)
{
    MirrorFixture f;
    LoopbackHttpServer::Resource corrupt;
    corrupt.corruptAt = 100;
    f.serve(corrupt);
    const auto error = mirrorErrorOf([&] { f.download(); });
    EXPECT_EQ(error.kind(), MirrorError::Kind::checksumMismatch);
    EXPECT_EQ(error.expected(), QString::fromLatin1(sha256(f.archive)));
    EXPECT_TRUE(error.message().startsWith(QStringLiteral("Контрольная сумма не совпала (ожидалась ")
                                           + QString::fromLatin1(sha256(f.archive)).left(12) + QStringLiteral("…, получена ")));
    EXPECT_FALSE(QFile::exists(f.partial()));
    EXPECT_FALSE(QFile::exists(ResumableDownload::sideFilePath(f.partial())));
    EXPECT_FALSE(QFile::exists(f.installFolder));

    f.serve();
    f.download();
    const auto requests = f.server.requestsFor(f.archiveName.toUtf8());
    EXPECT_FALSE(requests.last().headers.contains("range"));
    EXPECT_TRUE(ASRModelTarget::isModelFolderComplete(f.installFolder));
}

TEST(MirrorModelDownloader, MissingListEntryFetchesNoArchive)
{
    MirrorFixture f;
    LoopbackHttpServer::Resource sums;
    sums.body = QByteArray(64, 'a') + "  other.zip\n";
    f.server.setResource("SHA256SUMS", sums);
    const auto error = mirrorErrorOf([&] { f.download(); });
    EXPECT_EQ(error.kind(), MirrorError::Kind::checksumMissing);
    EXPECT_EQ(error.message(), QStringLiteral("В SHA256SUMS нет записи для test-model.zip"));
    EXPECT_TRUE(f.server.requestsFor(f.archiveName.toUtf8()).isEmpty());
}

TEST(MirrorModelDownloader, KnownArchivesAreProvenByTheProgramsOwnDigest)
{
    // The catalogue's archives are pinned in the program; one without a released digest is refused
    // before anything is fetched, whatever the mirror's list says.
    ASSERT_TRUE(MirrorModelDownloader::pinnedDigest(QStringLiteral("parakeet-ultra.zip")).has_value());
    EXPECT_FALSE(MirrorModelDownloader::pinnedDigest(QStringLiteral("test-model.zip")).has_value());
    MirrorFixture f;
    f.archiveName = QStringLiteral("parakeet-ultra.zip");
    f.serve();
    const auto error = mirrorErrorOf([&] { f.download(); });
    EXPECT_EQ(error.kind(), MirrorError::Kind::notPinned);
    EXPECT_TRUE(f.server.requests().isEmpty());
}

TEST(MirrorModelDownloader, RefusedArchivesLeaveTheInstalledModelAlone)
{
    struct Case {
        const char *what;
        QList<ZipEntry> entries;
        MirrorError::Kind kind;
    };
    const QList<Case> cases = {
        {"wrong top folder", {{QStringLiteral("other-model/ggml-model.bin"), modelBytes()}}, MirrorError::Kind::wrongArchive},
        {"dot-dot entry",
         {{QStringLiteral("test-model/ggml-model.bin"), modelBytes()}, {QStringLiteral("test-model/../../escaped.bin"), "x"}},
         MirrorError::Kind::unsafeEntry},
        {"absolute entry", {{QStringLiteral("/tmp/sayloom-absolute.bin"), "x"}}, MirrorError::Kind::unsafeEntry},
        {"symbolic link",
         {{QStringLiteral("test-model/ggml-model.bin"), {}, ZipEntry::Type::symlink, QStringLiteral("/etc/passwd")}},
         MirrorError::Kind::unsafeEntry},
        {"model without weights", {{QStringLiteral("test-model/readme.txt"), "hello"}}, MirrorError::Kind::incompleteAfterUnpack},
    };
    for (const Case &c : cases) {
        MirrorFixture f(c.entries);
        writeModelFile(f.installFolder + QStringLiteral("/ggml-model.bin"), 2048);
        const QByteArray before = readAll(f.installFolder + QStringLiteral("/ggml-model.bin"));
        const auto error = mirrorErrorOf([&] { f.download(); });
        EXPECT_EQ(error.kind(), c.kind) << c.what;
        EXPECT_EQ(readAll(f.installFolder + QStringLiteral("/ggml-model.bin")), before) << c.what;
        EXPECT_EQ(entriesOf(f.root), QStringList{QStringLiteral("test-model")}) << c.what;
        EXPECT_FALSE(QFile::exists(f.folder.path() + QStringLiteral("/escaped.bin"))) << c.what;
        EXPECT_FALSE(QFile::exists(QStringLiteral("/tmp/sayloom-absolute.bin"))) << c.what;
    }
    MirrorFixture wrong({{QStringLiteral("other-model/ggml-model.bin"), modelBytes()}});
    EXPECT_EQ(mirrorErrorOf([&] { wrong.download(); }).message(),
              QStringLiteral("Это не тот архив — внутри нет модели. Нужен файл test-model.zip"));
}

TEST(MirrorModelDownloader, SwapReplacesTheOldModelOnlyAfterTheCheck)
{
    MirrorFixture f;
    writeModelFile(f.installFolder + QStringLiteral("/ggml-model.bin"), 2048);
    QString checkedWhileOldInPlace;
    f.download([&](const QString &candidate) {
        // The old model is still where it was while the new one is being checked.
        checkedWhileOldInPlace = QString::number(QFileInfo(f.installFolder + QStringLiteral("/ggml-model.bin")).size());
        if (!ASRModelTarget::isModelFolderComplete(candidate))
            throw MirrorError::incompleteAfterUnpack(QStringLiteral("модели без весов"));
    });
    EXPECT_EQ(checkedWhileOldInPlace, QStringLiteral("2048"));
    EXPECT_EQ(QFileInfo(f.installFolder + QStringLiteral("/ggml-model.bin")).size(), 300000);
    EXPECT_EQ(entriesOf(f.root), QStringList{QStringLiteral("test-model")});

    // Leftovers of an interrupted run are cleared; the partial file of another archive is kept.
    QDir().mkpath(f.root + QStringLiteral("/.sl-model-staging-OLD"));
    QDir().mkpath(f.root + QStringLiteral("/test-model.sl-old-OLD"));
    writeModelFile(f.root + QStringLiteral("/.sl-model-partial-other.zip"), 10);
    f.download();
    EXPECT_EQ(entriesOf(f.root), (QStringList{QStringLiteral(".sl-model-partial-other.zip"), QStringLiteral("test-model")}));
}

TEST(MirrorModelDownloader, CatalogueTargetsAndLocalArchives)
{
    EXPECT_EQ(MirrorModelDownloader::archiveName(ASRModelTarget::parakeet(ParakeetModel::ultra)),
              QStringLiteral("parakeet-ultra.zip"));
    EXPECT_EQ(MirrorModelDownloader::archiveName(ASRModelTarget::parakeet(ParakeetModel::v3)),
              QStringLiteral("parakeet-tdt-0.6b-v3-int8.zip"));
    EXPECT_FALSE(MirrorModelDownloader::archiveName(ASRModelTarget::whisper(QStringLiteral("openai_whisper-base"))));

    QTemporaryDir folder;
    const auto whisperError = mirrorErrorOf([&] {
        runSync(MirrorModelDownloader::downloadParakeet(ASRModelTarget::whisper(QStringLiteral("openai_whisper-small")),
                                                        folder.path() + QStringLiteral("/w"), QStringLiteral("https://m.example/")));
    });
    EXPECT_EQ(whisperError.message(), QStringLiteral("Зеркало не раздаёт эту модель (Whisper Small)"));
    EXPECT_TRUE(entriesOf(folder.path()).isEmpty());

    const auto zipWith = [&](const QString &name, const QList<ZipEntry> &entries) {
        const QString path = folder.path() + u'/' + name;
        writeZip(path, entries);
        return path;
    };
    const QString v3 = zipWith(QStringLiteral("v3.zip"), {{QStringLiteral("parakeet-tdt-0.6b-v3/ggml-model.bin"), modelBytes()}});
    const QString ultra = zipWith(QStringLiteral("u.zip"), {{QStringLiteral("parakeet-ultra/"), {}, ZipEntry::Type::folder},
                                                            {QStringLiteral("parakeet-ultra/ggml-model.bin"), modelBytes()}});
    const QString both = zipWith(QStringLiteral("b.zip"), {{QStringLiteral("parakeet-ultra/ggml-model.bin"), modelBytes()},
                                                           {QStringLiteral("parakeet-tdt-0.6b-v3/ggml-model.bin"), modelBytes()}});
    const QString neither = zipWith(QStringLiteral("n.zip"), {{QStringLiteral("whisper/ggml-model.bin"), modelBytes()}});
    const QString garbage = folder.path() + QStringLiteral("/garbage.zip");
    {
        QFile file(garbage);
        file.open(QIODevice::WriteOnly);
        file.write("this is not a zip file at all");
    }
    EXPECT_EQ(MirrorModelDownloader::inspectArchive(v3), ASRModelTarget::parakeet(ParakeetModel::v3));
    EXPECT_EQ(MirrorModelDownloader::inspectArchive(ultra), ASRModelTarget::parakeet(ParakeetModel::ultra));
    EXPECT_EQ(MirrorModelDownloader::inspectArchive(both), ASRModelTarget::parakeet(ParakeetModel::v3));
    EXPECT_EQ(MirrorModelDownloader::inspectArchive(neither), std::nullopt);
    EXPECT_EQ(MirrorModelDownloader::inspectArchive(garbage), std::nullopt);

    // A local install checks the model like a download does: this one is far too small for Parakeet.
    const QString install = folder.path() + QStringLiteral("/Models/parakeet/parakeet-ultra");
    const auto small = mirrorErrorOf([&] {
        MirrorModelDownloader::installArchive(ultra, ASRModelTarget::parakeet(ParakeetModel::ultra), install);
    });
    EXPECT_EQ(small.message(), QStringLiteral("Архив неполный (в наборе не хватает файлов) — скачайте его заново"));
    EXPECT_FALSE(QFile::exists(install));
    const auto unreadable = mirrorErrorOf([&] {
        MirrorModelDownloader::installArchive(garbage, ASRModelTarget::parakeet(ParakeetModel::ultra), install);
    });
    EXPECT_EQ(unreadable.kind(), MirrorError::Kind::unpackFailed);
    EXPECT_TRUE(QFile::exists(garbage));
}

TEST(MirrorModelDownloader, UnpackedModelCheckWantsWeightsOfAPlausibleSize)
{
    QTemporaryDir folder;
    const ASRModelTarget v3 = ASRModelTarget::parakeet(ParakeetModel::v3);
    const QString model = folder.path() + QStringLiteral("/m");
    QDir().mkpath(model);
    EXPECT_EQ(mirrorErrorOf([&] { MirrorModelDownloader::verifyUnpackedModel(model, v3); }).detail(),
              QStringLiteral("модели без весов"));
    writeModelFile(model + QStringLiteral("/ggml-model.bin"), 1000 * 1000);
    EXPECT_EQ(mirrorErrorOf([&] { MirrorModelDownloader::verifyUnpackedModel(model, v3); }).detail(),
              QStringLiteral("в наборе не хватает файлов"));
    writeModelFile(model + QStringLiteral("/ggml-model.bin"), 700 * 1000 * 1000);
    EXPECT_NO_THROW(MirrorModelDownloader::verifyUnpackedModel(model, v3));
}
