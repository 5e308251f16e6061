#pragma once

#include "settings/SettingEnumerations.h"
#include "speech/TranscriptSegment.h"

#include <QCoroTask>
#include <QString>

#include <memory>

namespace sayloom {

// What the engines need of the speech-model catalogue and its downloads: where a model's ggml file
// lives, whether it is installed, and a fetch of a missing Parakeet model. This base class answers
// with a plain folder layout under one models folder (tests point it at their own); the engines'
// standard instance, `standard()`, is the catalogue with its downloads.
class SpeechModelFiles {
public:
    virtual ~SpeechModelFiles() = default;

    // The ggml file of a Whisper model identifier.
    virtual QString whisperModelFile(const QString &identifier) const;
    virtual QString parakeetModelFile(ParakeetModel model) const;
    // The Silero voice-activity model that chunks Whisper's audio; empty when it is not installed.
    virtual QString voiceActivityModelFile() const;
    // Installed: the model's file is on disk and holds a Parakeet model.
    virtual bool isParakeetInstalled(ParakeetModel model) const;
    // Fetches a missing Parakeet model into `parakeetModelFile`, reporting fractions 0 to 1.
    virtual QCoro::Task<> fetchParakeet(ParakeetModel model, FractionProgressHandler progress);

    // The folder that holds the models: <application support>/Sayloom/Models unless given.
    QString modelsFolder() const;
    void setModelsFolder(const QString &folder) { m_modelsFolder = folder; }

    static QString displayName(ParakeetModel model);

    // The catalogue's view, which the engines use unless they are given another.
    static std::shared_ptr<SpeechModelFiles> standard();

private:
    QString m_modelsFolder;
};

} // namespace sayloom
