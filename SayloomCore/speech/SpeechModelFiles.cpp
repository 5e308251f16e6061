#include "speech/SpeechModelFiles.h"

#include "speech/GgmlModelFile.h"
#include "speech/TranscriptionError.h"

#include "settings/AppSettings.h"

#include <QDir>
#include <QFile>

namespace sayloom {

QString SpeechModelFiles::displayName(ParakeetModel model)
{
    return model == ParakeetModel::v3 ? QStringLiteral("Parakeet v3") : QStringLiteral("Parakeet Ultra");
}

QString SpeechModelFiles::modelsFolder() const
{
    if (!m_modelsFolder.isEmpty())
        return m_modelsFolder;
    return QDir(AppSettings::applicationSupportDirectory()).filePath(QStringLiteral("Sayloom/Models"));
}

QString SpeechModelFiles::whisperModelFile(const QString &identifier) const
{
    // An identifier is one folder name; anything that could climb out of the models folder is
    // taken as a name that no installed model has.
    QString name = identifier;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    if (name == QLatin1String("..") || name == QLatin1String("."))
        name.prepend(QLatin1Char('_'));
    return QDir(modelsFolder()).filePath(QStringLiteral("whisper/%1/ggml-model.bin").arg(name));
}

QString SpeechModelFiles::parakeetModelFile(ParakeetModel model) const
{
    return QDir(modelsFolder()).filePath(QStringLiteral("parakeet/%1/ggml-model.bin").arg(rawValue(model)));
}

QString SpeechModelFiles::voiceActivityModelFile() const
{
    const QString file = QDir(modelsFolder()).filePath(QStringLiteral("silero-vad/ggml-model.bin"));
    return QFile::exists(file) ? file : QString();
}

bool SpeechModelFiles::isParakeetInstalled(ParakeetModel model) const
{
    try {
        GgmlModelFile::checkHeader(parakeetModelFile(model), GgmlModelFile::Kind::parakeet);
        return true;
    } catch (const TranscriptionError &) {
        return false;
    }
}

QCoro::Task<> SpeechModelFiles::fetchParakeet(ParakeetModel model, FractionProgressHandler progress)
{
    Q_UNUSED(progress);
    throw TranscriptionError::modelUnavailable(displayName(model));
    co_return;
}

} // namespace sayloom
