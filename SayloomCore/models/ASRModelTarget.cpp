#include "ASRModelTarget.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace sayloom {
namespace {

constexpr qint64 megabytes = 1000 * 1000;

struct KnownWhisper {
    const char16_t *identifier;
    const char16_t *displayName;
    qint64 minimumBytes;
};

// The published ggml files are 148 MB (base), 488 MB (small) and 574 MB (large v3 turbo, q5_0).
const KnownWhisper knownWhisperModels[] = {
    {u"openai_whisper-base", u"Whisper Base", 100 * megabytes},
    {u"openai_whisper-small", u"Whisper Small", 300 * megabytes},
    {u"openai_whisper-large-v3-v20240930_turbo_632MB", u"Whisper Large v3 Turbo", 400 * megabytes},
};

// A Whisper model the catalogue does not know: the smallest published ggml file (tiny, q5_1) is
// 31 MB.
constexpr qint64 unknownWhisperMinimumBytes = 20 * megabytes;
// Both Parakeet models are 0.6 billion parameters: well above 300 MB in any published precision.
constexpr qint64 parakeetMinimumBytes = 300 * megabytes;

const KnownWhisper *knownWhisper(const QString &identifier)
{
    for (const auto &known : knownWhisperModels) {
        if (identifier == QStringView(known.identifier))
            return &known;
    }
    return nullptr;
}

bool requiredFilesComplete(const QString &folder, const QStringList &names, qint64 minimumBytes)
{
    for (const QString &name : names) {
        if (!ASRModelTarget::isCompiledModelComplete(folder + u'/' + name, minimumBytes))
            return false;
    }
    return true;
}

} // namespace

std::optional<ParakeetModel> ASRModelTarget::parakeetModel() const
{
    if (const auto *model = std::get_if<ParakeetModel>(&m_value))
        return *model;
    return std::nullopt;
}

std::optional<QString> ASRModelTarget::whisperVariant() const
{
    if (const auto *whisper = std::get_if<Whisper>(&m_value))
        return whisper->variant;
    return std::nullopt;
}

QString ASRModelTarget::displayName() const
{
    if (const auto model = parakeetModel())
        return ParakeetModels::displayName(*model);
    const QString identifier = *whisperVariant();
    if (const auto *known = knownWhisper(identifier))
        return QString::fromUtf16(known->displayName);
    return identifier;
}

QString ASRModelTarget::folderURL(const ModelSettings &settings) const
{
    if (const auto model = parakeetModel())
        return settings.modelsRoot + QStringLiteral("/parakeet/") + ParakeetModels::folderName(*model);
    return whisperFolder(*whisperVariant(), settings);
}

QString ASRModelTarget::modelFilePath(const ModelSettings &settings) const
{
    return folderURL(settings) + u'/' + modelFileName;
}

qint64 ASRModelTarget::minimumModelBytes() const
{
    if (isParakeet())
        return parakeetMinimumBytes;
    if (const auto *known = knownWhisper(*whisperVariant()))
        return known->minimumBytes;
    return unknownWhisperMinimumBytes;
}

bool ASRModelTarget::isInstalled(const ModelSettings &settings) const
{
    if (isParakeet()) {
        const QString folder = folderURL(settings);
        return requiredFilesComplete(folder, parakeetRequiredFiles(), minimumModelBytes())
            && isModelFolderComplete(folder);
    }
    const QString identifier = *whisperVariant();
    if (!isSafeIdentifier(identifier))
        return false;
    const QString folder = whisperFolder(identifier, settings);
    return isWhisperFolderComplete(folder)
        && requiredFilesComplete(folder, whisperRequiredFiles(), minimumModelBytes());
}

ASRModelTarget ASRModelTarget::selected(const ModelSettings &settings)
{
    if (settings.parakeetEngine)
        return parakeet(settings.parakeetModel);
    return whisper(settings.whisperModel);
}

ASRModelTarget ASRModelTarget::effective(const ModelSettings &settings)
{
    if (!settings.parakeetEngine)
        return whisper(settings.whisperModel);
    const ParakeetModel chosen = settings.parakeetModel;
    if (chosen == ParakeetModel::v3 || parakeet(chosen).isInstalled(settings))
        return parakeet(chosen);
    if (parakeet(ParakeetModel::v3).isInstalled(settings))
        return parakeet(ParakeetModel::v3);
    return parakeet(chosen);
}

QString ASRModelTarget::whisperFolder(const QString &identifier, const ModelSettings &settings)
{
    // An identifier that is not one plain folder name still names one folder inside the Whisper
    // folder, never a path outside it; nothing is ever downloaded there.
    const QString name = isSafeIdentifier(identifier)
        ? identifier
        : QStringLiteral("_") + QString::fromLatin1(QUrl::toPercentEncoding(identifier, {}, "."));
    return settings.modelsRoot + QStringLiteral("/whisper/") + name;
}

bool ASRModelTarget::isWhisperInstalled(const QString &identifier, const ModelSettings &settings)
{
    return whisper(identifier).isInstalled(settings);
}

QStringList ASRModelTarget::whisperRequiredFiles()
{
    return {modelFileName};
}

QStringList ASRModelTarget::parakeetRequiredFiles()
{
    return {modelFileName};
}

bool ASRModelTarget::isWhisperFolderComplete(const QString &folder)
{
    return requiredFilesComplete(folder, whisperRequiredFiles(), minimumModelFileBytes);
}

bool ASRModelTarget::isModelFolderComplete(const QString &folder)
{
    const QDir dir(folder);
    if (!dir.exists())
        return false;
    const QStringList names = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    bool any = false;
    for (const QString &name : names) {
        if (!name.endsWith(QStringLiteral(".bin")))
            continue;
        any = true;
        if (!isCompiledModelComplete(folder + u'/' + name))
            return false;
    }
    return any;
}

bool ASRModelTarget::isCompiledModelComplete(const QString &file, qint64 minimumBytes)
{
    const QFileInfo info(file);
    if (!info.isFile() || info.size() < qMax<qint64>(minimumBytes, 4))
        return false;
    QFile model(file);
    if (!model.open(QIODevice::ReadOnly))
        return false;
    const QByteArray magic = model.read(4);
    // whisper.cpp's ggml files begin with the 32-bit value 0x67676d6c in little-endian order;
    // GGUF files with the four letters "GGUF".
    return magic == QByteArrayLiteral("lmgg") || magic == QByteArrayLiteral("GGUF");
}

bool ASRModelTarget::isSafeIdentifier(const QString &identifier)
{
    return AppSettings::isSafeModelIdentifier(identifier);
}

} // namespace sayloom
