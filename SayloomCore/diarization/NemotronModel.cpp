#include "NemotronModel.h"

#include "models/ASRModelTarget.h"
#include "models/BackgroundWork.h"
#include "models/MirrorModelDownloader.h"
#include "models/ModelFiles.h"
#include "settings/AppSettings.h"
#include "speech/ModelFetchGate.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace sayloom::NemotronModel {
namespace {

using MirrorModelDownloader::MirrorError;

constexpr qint64 megabytes = 1000 * 1000;

} // namespace

const Config &config()
{
    // The streaming Sortformer diarizer with 128-frame chunks: 512-wide pre-encoder, weights and
    // activations in 8 bits (well above 40 MB as a ggml file).
    static const Config c128SplitW8a8{
        .modelFileName = QStringLiteral("ggml-model.bin"),
        .minimumModelBytes = 40 * megabytes,
        .preEncoderWidth = 512,
        .splitGraph = true,
    };
    return c128SplitW8a8;
}

QString defaultFolder()
{
    return AppSettings::nemotronModelFolder();
}

qint64 fileSize(const QString &file)
{
    const QFileInfo info(file);
    if (!info.exists() || !info.isFile())
        return -1;
    return info.size();
}

void validate(const QString &folder)
{
    const Config &c = config();
    if (!ASRModelTarget::isCompiledModelComplete(folder + u'/' + c.modelFileName, c.minimumModelBytes))
        throw MirrorError::incompleteAfterUnpack(QStringLiteral("модель без весов"));
    if (fileSize(folder + u'/' + silenceEmbeddingFileName) != 4 * c.preEncoderWidth)
        throw MirrorError::incompleteAfterUnpack(QStringLiteral("нет learnable_sil_emb.bin"));
    if (c.splitGraph && fileSize(folder + u'/' + projectionFileName) != 4096 * c.preEncoderWidth)
        throw MirrorError::incompleteAfterUnpack(QStringLiteral("нет pre_encode_proj_t.bin"));
    QFile stamp(folder + u'/' + stampFileName);
    bool sameVersion = false;
    // The stamp is a few bytes; anything larger is not a stamp.
    if (stamp.open(QIODevice::ReadOnly) && stamp.size() <= 4096) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder(stamp.readAll());
        sameVersion = !decoder.hasError() && text.trimmed() == weightsVersion;
    }
    if (!sameVersion)
        throw MirrorError::incompleteAfterUnpack(QStringLiteral("другая версия весов"));
}

bool isValid(const QString &folder)
{
    try {
        validate(folder);
        return true;
    } catch (const MirrorError &) {
        return false;
    }
}

bool isInstalled()
{
    return isValid(defaultFolder());
}

bool isComplete(const QString &folder)
{
    return isValid(folder);
}

QCoro::Task<> download(QString folder, QString base, bool mirrorEnabled, ModelProgressHandler progress,
                       CancellationToken token)
{
    auto job = [folder, base, mirrorEnabled, progress, token]() -> QCoro::Task<> {
        token.throwIfCancelled();
        if (isValid(folder))
            co_return;
        if (!mirrorEnabled)
            throw MirrorError::notMirrored(QStringLiteral("зеркало выключено в настройках"));
        MirrorModelDownloader::Verify verify = [](const QString &unpacked) { validate(unpacked); };
        co_await MirrorModelDownloader::download(archiveName, verify, folder, base, progress, token);
    };
    co_await ModelFetchGate::shared().withLock(job);
}

QCoro::Task<> install(QString zip, QString folder)
{
    auto job = [zip, folder]() -> QCoro::Task<> {
        auto unpack = [zip, folder] {
            MirrorModelDownloader::installArchive(zip, archiveName, [](const QString &unpacked) { validate(unpacked); }, folder);
        };
        co_await runInBackground(unpack);
    };
    co_await ModelFetchGate::shared().withLock(job);
}

QCoro::Task<> deleteModel(QString folder)
{
    auto job = [folder]() -> QCoro::Task<> {
        auto remove = [folder] {
            if (ModelFiles::exists(folder))
                ModelFiles::removePathOrThrow(folder);
        };
        co_await runInBackground(remove);
    };
    co_await ModelFetchGate::shared().withLock(job);
}

} // namespace sayloom::NemotronModel
