#include "NemotronModel.h"

#include "diarization/NemotronNetwork.h"
#include "speakermodels/SpeakerModelError.h"

#include "models/ASRModelTarget.h"
#include "models/BackgroundWork.h"
#include "models/MirrorModelDownloader.h"
#include "models/ModelFiles.h"
#include "settings/AppSettings.h"
#include "speech/ModelFetchGate.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>

namespace sayloom::NemotronModel {
namespace {

using MirrorModelDownloader::MirrorError;

constexpr qint64 megabytes = 1000 * 1000;

// The modification time of a file with its nanoseconds; none when it cannot be read.
std::optional<double> modificationSeconds(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) * 1e-9;
}

// After an installation: a stamp not later than `before` (the replaced installation's) is moved
// one millisecond past it, so that no two installations share a stamp even within the file
// system's clock tick.
void moveStampPast(const QString &folder, std::optional<Date> before)
{
    const std::optional<Date> now = weightsStamp(folder);
    if (!before || !now || now->secondsSince1970() > before->secondsSince1970())
        return;
    const double target = before->secondsSince1970() + 0.001;
    timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(target);
    times[1].tv_nsec = static_cast<long>((target - static_cast<double>(times[1].tv_sec)) * 1e9);
    ::utimensat(AT_FDCWD, QFile::encodeName(folder + u'/' + stampFileName).constData(), times, 0);
}

} // namespace

const Config &config()
{
    // The streaming Sortformer diarizer with 128-frame chunks (10.24 s): 8 slots, 512-wide
    // pre-encoder, encoder weights and activations in 8 bits (Q8_0: about 100 MB as a ggml file,
    // well above 40 MB). FIFO, cache and look-ahead sizes are read from the model file.
    static const Config c128SplitW8a8{
        .modelFileName = QStringLiteral("ggml-model.bin"),
        .minimumModelBytes = 40 * megabytes,
        .preEncoderWidth = 512,
        .splitGraph = true,
        .slotCount = 8,
        .chunkLength = 128,
        .frameSeconds = 0.01,
        .threads = 4,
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

std::optional<Date> weightsStamp(const QString &folder)
{
    if (!isValid(folder))
        return std::nullopt;
    if (const auto seconds = modificationSeconds(folder + u'/' + stampFileName))
        return Date::fromSecondsSince1970(*seconds);
    return Date(-62135596800.0);  // the distant past: 0001-01-01
}

std::shared_ptr<NemotronNetwork> loadModels(const QString &folder)
{
    validate(folder);
    const Config &c = config();
    auto network = std::make_shared<NemotronNetwork>(folder, c.threads);
    const NemotronNetwork::Sizes &s = network->sizes();
    const QString model = folder + u'/' + c.modelFileName;
    using Kind = SpeakerModelError::Kind;
    if (s.speakers != c.slotCount)
        throw SpeakerModelError(Kind::badParameter, model, QStringLiteral("nemotron.speakers"));
    if (s.hidden != c.preEncoderWidth || s.melBins * s.subsampling != 1024)
        throw SpeakerModelError(Kind::badParameter, model, QStringLiteral("nemotron.hidden"));
    if (s.chunkLength != c.chunkLength)
        throw SpeakerModelError(Kind::badParameter, model, QStringLiteral("nemotron.chunk_length"));
    return network;
}

MirrorModelDownloader::Payload payload()
{
    return {archiveName, displayName, [](const QString &unpacked) { validate(unpacked); }};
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
        const std::optional<Date> before = weightsStamp(folder);
        MirrorModelDownloader::Verify verify = [](const QString &unpacked) { validate(unpacked); };
        co_await MirrorModelDownloader::download(archiveName, verify, folder, base, progress, token);
        moveStampPast(folder, before);
    };
    co_await ModelFetchGate::shared().withLock(job);
}

QCoro::Task<> install(QString zip, QString folder)
{
    auto job = [zip, folder]() -> QCoro::Task<> {
        auto unpack = [zip, folder] {
            const std::optional<Date> before = weightsStamp(folder);
            MirrorModelDownloader::installArchive(zip, archiveName, [](const QString &unpacked) { validate(unpacked); }, folder);
            moveStampPast(folder, before);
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
