#include "MirrorModelDownloader.h"

#include "BackgroundWork.h"
#include "ModelFiles.h"
#include "ResumableDownload.h"

#include "foundation/Log.h"
#include "foundation/UuidText.h"

#include <QCoroNetworkReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSet>
#include <QStringDecoder>
#include <QUrl>
#include <QUuid>

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>

#include <memory>

namespace sayloom::MirrorModelDownloader {
namespace {

constexpr qint64 hashChunkBytes = 1048576;
constexpr qint64 checksumListLimitBytes = 1024 * 1024;

const QString stagingPrefix = QStringLiteral(".sl-model-staging-");
const QString partialPrefix = QStringLiteral(".sl-model-partial-");
const QString oldMarker = QStringLiteral(".sl-old-");

struct PinnedArchive {
    const char16_t *archive;
    const char *sha256;   // empty: known to the program, not yet released with a digest
};

// The digests of the archives the release puts on the mirror. An archive is added here together
// with its digest when it is published.
const PinnedArchive pinnedArchives[] = {
    {u"parakeet-tdt-0.6b-v3-int8.zip", ""},
    {u"parakeet-ultra.zip", ""},
};

QString freshUuid()
{
    return uuidText(QUuid::createUuid());
}

QString modelRoot(const QString &installFolder)
{
    return QFileInfo(installFolder).absolutePath();
}

QString folderName(const QString &installFolder)
{
    return QFileInfo(installFolder).fileName();
}

void report(const ModelProgressHandler &progress, double fraction, qint64 received, qint64 expected,
            std::optional<ModelDownloadPhase> phase)
{
    if (progress)
        progress(ModelProgressReport{fraction, received, expected, std::move(phase)});
}

// Removes the staging folder on every way out.
class StagingFolder {
public:
    explicit StagingFolder(const QString &root) : m_path(root + u'/' + stagingPrefix + freshUuid())
    {
        ModelFiles::makeFolder(m_path);
    }
    ~StagingFolder() { ModelFiles::removePath(m_path); }
    StagingFolder(const StagingFolder &) = delete;
    StagingFolder &operator=(const StagingFolder &) = delete;
    const QString &path() const { return m_path; }

private:
    QString m_path;
};

void removePartial(const QString &partial)
{
    QFile::remove(partial);
    QFile::remove(ResumableDownload::sideFilePath(partial));
}

QNetworkRequest plainRequest(const QString &address)
{
    QNetworkRequest request{QUrl(address)};
    request.setTransferTimeout(ResumableDownload::timeoutMilliseconds);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    return request;
}

struct DeleteLater {
    void operator()(QObject *object) const { object->deleteLater(); }
};

QCoro::Task<QString> fetchChecksum(QString archive, QString base, QNetworkAccessManager &client, CancellationToken token)
{
    const QNetworkRequest request = plainRequest(mirrorURL(base, QStringLiteral("SHA256SUMS")));
    std::unique_ptr<QNetworkReply, DeleteLater> reply(client.get(request));
    QNetworkReply *raw = reply.get();
    bool tooLarge = false;
    QObject::connect(raw, &QNetworkReply::downloadProgress, raw, [raw, &tooLarge](qint64 received, qint64) {
        if (received > checksumListLimitBytes && !tooLarge) {
            tooLarge = true;
            raw->abort();
        }
    });
    {
        auto abortOnCancel = [raw] {
            QMetaObject::invokeMethod(raw, [raw] { raw->abort(); }, Qt::QueuedConnection);
        };
        std::stop_callback stopper(token.stopToken(), abortOnCancel);
        if (!raw->isFinished())
            co_await raw;
    }
    token.throwIfCancelled();
    if (tooLarge)
        throw MirrorError::checksumMissing(archive);
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299))
        throw HttpStatusError(status.toInt());
    if (raw->error() != QNetworkReply::NoError)
        throw NetworkError(QStringLiteral("Сбой сети при загрузке SHA256SUMS: %1").arg(raw->errorString()));
    const QByteArray body = raw->readAll();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(body);
    if (decoder.hasError())
        throw MirrorError::checksumMissing(archive);
    const auto digest = parseChecksums(text, archive);
    if (!digest)
        throw MirrorError::checksumMissing(archive);
    co_return *digest;
}

QCoro::Task<> downloadOnce(QString source, QString partial, QNetworkAccessManager &client,
                           ResumableDownload::Progress progress, CancellationToken token)
{
    QNetworkRequest request = plainRequest(source);
    const qint64 have = ResumableDownload::prepareResume(request, partial);
    ResumableDownload transfer(partial, have, std::move(progress));
    co_await transfer.run(request, client, token);
}

QCoro::Task<> downloadResumableWith(QString source, QString partial, QNetworkAccessManager &client,
                                    ResumableDownload::Progress progress, CancellationToken token)
{
    bool restart = false;
    try {
        co_await downloadOnce(source, partial, client, progress, token);
    } catch (const ResumableDownload::ResumeError &error) {
        if (error.errorCase() == ResumableDownload::ResumeError::Case::rangeNotSatisfiable)
            Log::write(u"MirrorModelDownloader", u"partial is unresumable (HTTP 416) — restarting from zero");
        else
            Log::write(u"MirrorModelDownloader", u"partial does not continue where the file ends — restarting from zero");
        restart = true;
    }
    if (!restart)
        co_return;
    token.throwIfCancelled();
    removePartial(partial);
    co_await downloadOnce(source, partial, client, progress, token);
}

// Unpacks, finds the model folder, checks it and swaps it in: the blocking half of an install.
void unpackCheckAndSwap(const QString &archive, const QString &staging, const QString &expectedName,
                        const Verify &verify, const QString &installFolder)
{
    const QString unpacked = staging + QStringLiteral("/unpacked");
    unzip(archive, unpacked);
    const QString candidate = unpacked + u'/' + folderName(installFolder);
    const QFileInfo candidateInfo(candidate);
    if (!candidateInfo.isDir() || candidateInfo.isSymLink())
        throw MirrorError::wrongArchive(expectedName);
    if (verify)
        verify(candidate);
    swapIntoPlace(candidate, installFolder);
}

void installFrom(const QString &zip, const QString &expectedName, const Verify &verify, const QString &installFolder,
                 const ModelProgressHandler &progress)
{
    const QString root = modelRoot(installFolder);
    ModelFiles::makeFolder(root);
    cleanLeftovers(installFolder);
    StagingFolder staging(root);
    report(progress, 0.92, 0, 0, ModelDownloadPhase::compiling());
    unpackCheckAndSwap(zip, staging.path(), expectedName, verify, installFolder);
    report(progress, 1.0, 0, 0, std::nullopt);
}

struct ArchiveReader {
    archive *handle = archive_read_new();
    ~ArchiveReader() { archive_read_free(handle); }
};

struct ArchiveWriter {
    archive *handle = archive_write_disk_new();
    ~ArchiveWriter() { archive_write_free(handle); }
};

bool openArchive(ArchiveReader &reader, const QString &path)
{
    archive_read_support_format_zip(reader.handle);
    return archive_read_open_filename(reader.handle, QFile::encodeName(path).constData(), 1 << 16) == ARCHIVE_OK;
}

int archiveStatus(archive *handle)
{
    const int code = archive_errno(handle);
    return code != 0 ? code : -1;
}

bool isSafeEntryName(const QString &name)
{
    if (name.isEmpty() || name.startsWith(u'/') || name.contains(u'\\'))
        return false;
    const QStringList parts = name.split(u'/');
    for (const QString &part : parts) {
        if (part == u"..")
            return false;
    }
    return true;
}

} // namespace

MirrorError::MirrorError(Kind kind, QString message) : Error(std::move(message)), m_kind(kind) {}

MirrorError MirrorError::notMirrored(const QString &name)
{
    MirrorError error(Kind::notMirrored, QStringLiteral("Зеркало не раздаёт эту модель (") + name + u')');
    error.m_detail = name;
    return error;
}

MirrorError MirrorError::checksumMismatch(const QString &expected, const QString &got)
{
    MirrorError error(Kind::checksumMismatch, QStringLiteral("Контрольная сумма не совпала (ожидалась ") + expected.left(12)
                                                  + QStringLiteral("…, получена ") + got.left(12) + QStringLiteral("…)"));
    error.m_expected = expected;
    error.m_got = got;
    return error;
}

MirrorError MirrorError::checksumMissing(const QString &archive)
{
    MirrorError error(Kind::checksumMissing, QStringLiteral("В SHA256SUMS нет записи для ") + archive);
    error.m_detail = archive;
    return error;
}

MirrorError MirrorError::wrongArchive(const QString &expected)
{
    MirrorError error(Kind::wrongArchive, QStringLiteral("Это не тот архив — внутри нет модели. Нужен файл ") + expected);
    error.m_detail = expected;
    return error;
}

MirrorError MirrorError::incompleteAfterUnpack(const QString &detail)
{
    MirrorError error(Kind::incompleteAfterUnpack, QStringLiteral("Архив неполный (") + detail
                                                       + QStringLiteral(") — скачайте его заново"));
    error.m_detail = detail;
    return error;
}

MirrorError MirrorError::unpackFailed(int status)
{
    MirrorError error(Kind::unpackFailed, QStringLiteral("Не удалось распаковать архив (код %1)").arg(status));
    error.m_status = status;
    return error;
}

MirrorError MirrorError::unsafeEntry(const QString &name)
{
    MirrorError error(Kind::unsafeEntry, QStringLiteral("Архив отклонён: недопустимая запись внутри («%1»)").arg(name));
    error.m_detail = name;
    return error;
}

MirrorError MirrorError::notPinned(const QString &archive)
{
    MirrorError error(Kind::notPinned, QStringLiteral("Для архива %1 в программе не закреплена контрольная сумма — "
                                                      "с зеркала он не берётся")
                                           .arg(archive));
    error.m_detail = archive;
    return error;
}

MirrorError MirrorError::insecureAddress(const QString &address)
{
    MirrorError error(Kind::insecureAddress, QStringLiteral("Адрес для загрузки моделей должен начинаться с https:// "
                                                            "(http — только для этого компьютера): %1")
                                                 .arg(address));
    error.m_detail = address;
    return error;
}

std::optional<QString> archiveName(const ASRModelTarget &target)
{
    const auto model = target.parakeetModel();
    if (!model)
        return std::nullopt;
    return *model == ParakeetModel::ultra ? QStringLiteral("parakeet-ultra.zip")
                                          : QStringLiteral("parakeet-tdt-0.6b-v3-int8.zip");
}

std::optional<Payload> payload(const ASRModelTarget &target, const ModelSettings &)
{
    const auto archive = archiveName(target);
    if (!archive)
        return std::nullopt;
    Verify verify = [target](const QString &folder) { verifyUnpackedModel(folder, target); };
    return Payload{*archive, target.displayName(), std::move(verify)};
}

std::optional<QString> pinnedDigest(const QString &archive)
{
    for (const auto &pinned : pinnedArchives) {
        if (archive == QStringView(pinned.archive))
            return QString::fromLatin1(pinned.sha256).toLower();
    }
    return std::nullopt;
}

QString mirrorURL(const QString &base, const QString &fileName)
{
    return base.endsWith(u'/') ? QString(base + fileName) : QString(base + u'/' + fileName);
}

std::optional<QString> parseChecksums(const QString &text, const QString &archive)
{
    const QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        const QStringList fields = line.split(u' ', Qt::SkipEmptyParts);
        if (fields.size() < 2)
            continue;
        QString name = fields.last();
        while (!name.isEmpty() && (name.back() == u' ' || name.back() == u'\t' || name.back() == u'\r'))
            name.chop(1);
        while (!name.isEmpty() && (name.front() == u' ' || name.front() == u'\t'))
            name.remove(0, 1);
        if (name != archive && name != u'*' + archive)
            continue;
        const QString digest = fields.first().trimmed().toLower();
        if (digest.size() != 64)
            return std::nullopt;
        return digest;
    }
    return std::nullopt;
}

bool isAllowedAddress(const QString &address)
{
    const QUrl url(address);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"https")
        return true;
    if (scheme != u"http")
        return false;
    const QString host = url.host().toLower();
    if (host == u"localhost")
        return true;
    const QHostAddress hostAddress(host);
    return !hostAddress.isNull() && hostAddress.isLoopback();
}

QString sha256Hex(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ModelFileError(QStringLiteral("Не удалось открыть «%1»: %2").arg(path, file.errorString()));
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr);
    QByteArray chunk(hashChunkBytes, Qt::Uninitialized);
    for (;;) {
        const qint64 count = file.read(chunk.data(), chunk.size());
        if (count < 0)
            throw ModelFileError(QStringLiteral("Не удалось прочитать «%1»: %2").arg(path, file.errorString()));
        if (count == 0)
            break;
        EVP_DigestUpdate(context.get(), chunk.constData(), size_t(count));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex());
}

void unzip(const QString &archivePath, const QString &destination)
{
    ModelFiles::makeFolder(destination);
    const QString base = QDir(destination).absolutePath();
    ArchiveReader reader;
    if (!openArchive(reader, archivePath))
        throw MirrorError::unpackFailed(archiveStatus(reader.handle));
    ArchiveWriter writer;
    // Our own check below refuses absolute names, ".." and links before an entry is written; the
    // library's secure flags guard the write itself (no ".." and no extraction through a link
    // that is already on disk). Permissions and owners from the archive are not applied.
    archive_write_disk_set_options(writer.handle, ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    for (;;) {
        archive_entry *entry = nullptr;
        const int next = archive_read_next_header(reader.handle, &entry);
        if (next == ARCHIVE_EOF)
            break;
        if (next < ARCHIVE_WARN)
            throw MirrorError::unpackFailed(archiveStatus(reader.handle));
        const char *rawName = archive_entry_pathname(entry);
        const QString name = rawName ? QString::fromUtf8(rawName) : QString();
        const auto type = archive_entry_filetype(entry);
        if (!isSafeEntryName(name) || archive_entry_hardlink(entry) != nullptr || (type != AE_IFREG && type != AE_IFDIR))
            throw MirrorError::unsafeEntry(name);
        archive_entry_set_pathname(entry, QFile::encodeName(base + u'/' + name).constData());
        archive_entry_set_perm(entry, type == AE_IFDIR ? 0755 : 0644);
        if (archive_write_header(writer.handle, entry) < ARCHIVE_WARN)
            throw MirrorError::unpackFailed(archiveStatus(writer.handle));
        if (type == AE_IFREG) {
            const void *block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            for (;;) {
                const int read = archive_read_data_block(reader.handle, &block, &size, &offset);
                if (read == ARCHIVE_EOF)
                    break;
                if (read < ARCHIVE_WARN)
                    throw MirrorError::unpackFailed(archiveStatus(reader.handle));
                if (archive_write_data_block(writer.handle, block, size, offset) < ARCHIVE_WARN)
                    throw MirrorError::unpackFailed(archiveStatus(writer.handle));
            }
        }
        if (archive_write_finish_entry(writer.handle) < ARCHIVE_WARN)
            throw MirrorError::unpackFailed(archiveStatus(writer.handle));
    }
    if (archive_write_close(writer.handle) < ARCHIVE_WARN)
        throw MirrorError::unpackFailed(archiveStatus(writer.handle));
}

std::optional<QStringList> listEntries(const QString &archivePath)
{
    ArchiveReader reader;
    if (!openArchive(reader, archivePath))
        return std::nullopt;
    QStringList names;
    for (;;) {
        archive_entry *entry = nullptr;
        const int next = archive_read_next_header(reader.handle, &entry);
        if (next == ARCHIVE_EOF)
            break;
        if (next < ARCHIVE_WARN)
            return std::nullopt;
        const char *rawName = archive_entry_pathname(entry);
        names.append(rawName ? QString::fromUtf8(rawName) : QString());
        archive_read_data_skip(reader.handle);
    }
    return names;
}

void swapIntoPlace(const QString &candidate, const QString &installFolder)
{
    const QString backup = installFolder + oldMarker + freshUuid();
    const bool hadModel = ModelFiles::exists(installFolder);
    if (hadModel)
        ModelFiles::movePath(installFolder, backup);
    try {
        ModelFiles::movePath(candidate, installFolder);
    } catch (...) {
        if (hadModel) {
            try {
                ModelFiles::movePath(backup, installFolder);
            } catch (...) {
            }
        }
        throw;
    }
    if (hadModel)
        ModelFiles::removePath(backup);
}

void cleanLeftovers(const QString &installFolder)
{
    const QString root = modelRoot(installFolder);
    const QDir dir(root);
    if (!dir.exists())
        return;
    const QStringList names = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        if (name.startsWith(stagingPrefix) || name.contains(oldMarker))
            ModelFiles::removePath(root + u'/' + name);
    }
}

QCoro::Task<> downloadResumable(QString source, QString partial, ResumableDownload::Progress progress,
                                CancellationToken token)
{
    QNetworkAccessManager client;
    co_await downloadResumableWith(source, partial, client, progress, token);
}

QString partialFilePath(const QString &installFolder, const QString &archive)
{
    return modelRoot(installFolder) + u'/' + partialPrefix + archive;
}

QCoro::Task<> download(QString archive, Verify verify, QString installFolder, QString base,
                       ModelProgressHandler progress, CancellationToken token)
{
    report(progress, 0.0, 0, 0, ModelDownloadPhase::listing());
    if (!isAllowedAddress(base))
        throw MirrorError::insecureAddress(base);
    const std::optional<QString> pinned = pinnedDigest(archive);
    if (pinned && pinned->isEmpty())
        throw MirrorError::notPinned(archive);
    const QString root = modelRoot(installFolder);
    ModelFiles::makeFolder(root);
    cleanLeftovers(installFolder);
    StagingFolder staging(root);
    QNetworkAccessManager client;

    QString expected = co_await fetchChecksum(archive, base, client, token);
    if (pinned) {
        // The list only says that the mirror has the archive; the program's own value proves it.
        if (expected != *pinned)
            throw MirrorError::checksumMismatch(*pinned, expected);
        expected = *pinned;
    }

    const QString partial = partialFilePath(installFolder, archive);
    ResumableDownload::Progress scaled = [&progress](qint64 received, qint64 total, double fraction) {
        report(progress, 0.9 * fraction, received, total, ModelDownloadPhase::downloading(received, total));
    };
    co_await downloadResumableWith(mirrorURL(base, archive), partial, client, scaled, token);
    token.throwIfCancelled();

    auto hashPartial = [partial] { return sha256Hex(partial); };
    const QString actual = co_await runInBackground(hashPartial);
    if (actual != expected) {
        removePartial(partial);
        throw MirrorError::checksumMismatch(expected, actual);
    }
    const QString proven = staging.path() + u'/' + archive;
    ModelFiles::movePath(partial, proven);
    QFile::remove(ResumableDownload::sideFilePath(partial));

    report(progress, 0.92, 0, 0, ModelDownloadPhase::compiling());
    const QString stagingPath = staging.path();
    auto install = [proven, stagingPath, archive, verify, installFolder] {
        unpackCheckAndSwap(proven, stagingPath, archive, verify, installFolder);
    };
    co_await runInBackground(install);
    report(progress, 1.0, 0, 0, std::nullopt);
}

QCoro::Task<> downloadPayload(Payload payload, QString installFolder, QString base, ModelProgressHandler progress,
                              CancellationToken token)
{
    co_await download(payload.archive, payload.verify, installFolder, base, progress, token);
}

QCoro::Task<> downloadParakeet(ASRModelTarget target, QString installFolder, QString base, ModelProgressHandler progress,
                               CancellationToken token)
{
    const auto found = payload(target);
    if (!found)
        throw MirrorError::notMirrored(target.displayName());
    co_await download(found->archive, found->verify, installFolder, base, progress, token);
}

void installArchive(const QString &zip, const ASRModelTarget &target, const QString &installFolder,
                    const ModelProgressHandler &progress)
{
    const QString expectedName = archiveName(target).value_or(target.displayName());
    Verify verify = [target](const QString &folder) { verifyUnpackedModel(folder, target); };
    installFrom(zip, expectedName, verify, installFolder, progress);
}

void installArchive(const QString &zip, const Payload &payload, const QString &installFolder,
                    const ModelProgressHandler &progress)
{
    installFrom(zip, payload.archive, payload.verify, installFolder, progress);
}

void installArchive(const QString &zip, const QString &expectedName, const Verify &verify, const QString &installFolder)
{
    installFrom(zip, expectedName, verify, installFolder, {});
}

std::optional<ASRModelTarget> inspectArchive(const QString &zip, const ModelSettings &)
{
    const auto names = listEntries(zip);
    if (!names)
        return std::nullopt;
    QSet<QString> topLevel;
    for (const QString &name : *names) {
        const QStringList pieces = name.split(u'/', Qt::SkipEmptyParts);
        if (!pieces.isEmpty())
            topLevel.insert(pieces.first());
    }
    for (const ParakeetModel model : ParakeetModels::allModels()) {
        if (topLevel.contains(ParakeetModels::folderName(model)))
            return ASRModelTarget::parakeet(model);
    }
    return std::nullopt;
}

void verifyUnpackedModel(const QString &folder, const ASRModelTarget &target)
{
    if (!ASRModelTarget::isModelFolderComplete(folder))
        throw MirrorError::incompleteAfterUnpack(QStringLiteral("модели без весов"));
    const QStringList required = target.isParakeet() ? ASRModelTarget::parakeetRequiredFiles()
                                                     : ASRModelTarget::whisperRequiredFiles();
    for (const QString &name : required) {
        if (!ASRModelTarget::isCompiledModelComplete(folder + u'/' + name, target.minimumModelBytes()))
            throw MirrorError::incompleteAfterUnpack(QStringLiteral("в наборе не хватает файлов"));
    }
}

} // namespace sayloom::MirrorModelDownloader
