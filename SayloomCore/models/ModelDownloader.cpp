#include "ModelDownloader.h"

#include "BackgroundWork.h"
#include "LifecycleLogSink.h"
#include "MirrorModelDownloader.h"
#include "ModelFiles.h"

#include "foundation/UuidText.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace sayloom {
namespace {

const QString whisperPrefix = QStringLiteral("openai_whisper-");

// The ggml file names of whisper.cpp's published conversions for the identifiers we know.
QString whisperHubName(const QString &identifier)
{
    if (identifier == u"openai_whisper-large-v3-v20240930_turbo_632MB")
        return QStringLiteral("large-v3-turbo-q5_0");
    if (identifier.startsWith(whisperPrefix))
        return identifier.mid(whisperPrefix.size());
    return identifier;
}

void report(const ModelProgressHandler &progress, double fraction, qint64 received, qint64 expected,
            std::optional<ModelDownloadPhase> phase)
{
    if (progress)
        progress(ModelProgressReport{fraction, received, expected, std::move(phase)});
}

// Checks the downloaded file and moves it, inside a fresh folder, in place of the installed model.
void installDownloadedFile(const QString &partial, const ASRModelTarget &target, const QString &installFolder)
{
    if (!ASRModelTarget::isCompiledModelComplete(partial, target.minimumModelBytes())) {
        QFile::remove(partial);
        QFile::remove(ResumableDownload::sideFilePath(partial));
        throw ModelDownloadError::notAModel(target.displayName());
    }
    const QString root = QFileInfo(installFolder).absolutePath();
    const QString staging = root + QStringLiteral("/.sl-model-staging-") + uuidText(QUuid::createUuid());
    ModelFiles::makeFolder(staging);
    try {
        const QString candidate = staging + u'/' + QFileInfo(installFolder).fileName();
        ModelFiles::makeFolder(candidate);
        ModelFiles::movePath(partial, candidate + u'/' + ASRModelTarget::modelFileName);
        QFile::remove(ResumableDownload::sideFilePath(partial));
        MirrorModelDownloader::swapIntoPlace(candidate, installFolder);
    } catch (...) {
        ModelFiles::removePath(staging);
        throw;
    }
    ModelFiles::removePath(staging);
}

QCoro::Task<> downloadHubFile(ASRModelTarget target, ModelSettings settings, ModelProgressHandler progress,
                              CancellationToken token)
{
    report(progress, 0.0, 0, 0, ModelDownloadPhase::listing());
    if (const auto identifier = target.whisperVariant(); identifier && !ASRModelTarget::isSafeIdentifier(*identifier))
        throw ModelDownloadError::unsafeIdentifier(*identifier);
    const auto address = ModelDownloader::hubAddress(target, settings.hubBase);
    if (!address)
        throw ModelDownloadError::notPublished(target.displayName());
    if (!MirrorModelDownloader::isAllowedAddress(*address))
        throw MirrorModelDownloader::MirrorError::insecureAddress(*address);

    const QString installFolder = target.folderURL(settings);
    const QString root = QFileInfo(installFolder).absolutePath();
    ModelFiles::makeFolder(root);
    MirrorModelDownloader::cleanLeftovers(installFolder);
    const QString partial = MirrorModelDownloader::partialFilePath(
        installFolder, QFileInfo(installFolder).fileName() + QStringLiteral(".bin"));

    ResumableDownload::Progress transferProgress = [&progress](qint64 received, qint64 total, double fraction) {
        report(progress, 0.95 * fraction, received, total, ModelDownloadPhase::downloading(received, total));
    };
    co_await MirrorModelDownloader::downloadResumable(*address, partial, transferProgress, token);
    token.throwIfCancelled();

    report(progress, 0.95, 0, 0, ModelDownloadPhase::compiling());
    auto install = [partial, target, installFolder] { installDownloadedFile(partial, target, installFolder); };
    co_await runInBackground(install);
    report(progress, 1.0, 0, 0, std::nullopt);
}

} // namespace

ModelDownloadError ModelDownloadError::notPublished(const QString &displayName)
{
    return ModelDownloadError(QStringLiteral("Модель %1 не опубликована на HuggingFace в формате ggml — "
                                             "её можно получить только с зеркала или из файла")
                                  .arg(displayName));
}

ModelDownloadError ModelDownloadError::unsafeIdentifier(const QString &identifier)
{
    return ModelDownloadError(QStringLiteral("Недопустимое имя модели «%1»: разрешены латинские буквы, цифры, "
                                             "точка, дефис и подчёркивание")
                                  .arg(identifier));
}

ModelDownloadError ModelDownloadError::notAModel(const QString &displayName)
{
    return ModelDownloadError(QStringLiteral("Скачанный файл не похож на модель %1 — скачайте её заново")
                                  .arg(displayName));
}

namespace ModelDownloader {

std::optional<QString> hubAddress(const ASRModelTarget &target, const QString &hubBase)
{
    const QString base = hubBase.endsWith(u'/') ? hubBase : hubBase + u'/';
    if (const auto model = target.parakeetModel()) {
        if (*model == ParakeetModel::v3)
            return base + QStringLiteral("ggml-org/parakeet-GGUF/resolve/main/parakeet-tdt-0.6b-v3-f16.bin");
        return std::nullopt;
    }
    const QString identifier = *target.whisperVariant();
    if (!ASRModelTarget::isSafeIdentifier(identifier))
        return std::nullopt;
    return base + QStringLiteral("ggerganov/whisper.cpp/resolve/main/ggml-") + whisperHubName(identifier)
        + QStringLiteral(".bin");
}

QCoro::Task<> download(ASRModelTarget target, ModelSettings settings, ModelProgressHandler progress,
                       CancellationToken token)
{
    if (target.isParakeet() && settings.modelMirrorEnabled) {
        bool mirrored = false;
        QString failure;
        try {
            co_await MirrorModelDownloader::downloadParakeet(target, target.folderURL(settings),
                                                             settings.modelMirrorBase, progress, token);
            mirrored = true;
        } catch (const CancellationError &) {
            throw CancellationError();
        } catch (...) {
            if (token.isCancelled())
                throw CancellationError();
            failure = describeException(std::current_exception());
        }
        if (mirrored) {
            LifecycleLogSink::log(QStringLiteral("[model] ") + target.displayName() + QStringLiteral(": источник — зеркало"));
            co_return;
        }
        LifecycleLogSink::log(QStringLiteral("[model] ") + target.displayName() + QStringLiteral(": зеркало недоступно (")
                              + failure + QStringLiteral(") — переходим на HuggingFace"));
    }
    co_await downloadFromHub(target, settings, progress, token);
    LifecycleLogSink::log(QStringLiteral("[model] ") + target.displayName() + QStringLiteral(": источник — HuggingFace"));
}

QCoro::Task<> downloadFromHub(ASRModelTarget target, ModelSettings settings, ModelProgressHandler progress,
                              CancellationToken token)
{
    co_await downloadHubFile(target, settings, progress, token);
}

QCoro::Task<> downloadWhisper(QString identifier, ModelSettings settings, ModelProgressHandler progress,
                              CancellationToken token)
{
    co_await downloadHubFile(ASRModelTarget::whisper(identifier), settings, progress, token);
}

} // namespace ModelDownloader

namespace ParakeetModelDownloader {

QCoro::Task<> downloadFromHub(ParakeetModel model, ModelSettings settings, ModelProgressHandler progress,
                              CancellationToken token)
{
    co_await downloadHubFile(ASRModelTarget::parakeet(model), settings, progress, token);
}

} // namespace ParakeetModelDownloader

} // namespace sayloom
