#pragma once

#include "ParakeetModel.h"

#include <QString>

#include <functional>

namespace sayloom {

// The settings the model machinery reads, taken together at the point of use: which engine and
// model are chosen, whether models download by themselves, where the mirror and the public hub
// are and where models live on disk.
struct ModelSettings {
    static inline const QString defaultWhisperModel = QStringLiteral("openai_whisper-large-v3-v20240930_turbo_632MB");
    // The release folder of prepared model archives; a deployment value.
    static inline const QString defaultMirrorBase =
        QStringLiteral("https://github.com/sayloom/sayloom-models/releases/download/models-v1/");
    static inline const QString defaultHubBase = QStringLiteral("https://huggingface.co/");

    bool parakeetEngine = true;                  // the recogniser: Parakeet, else Whisper
    ParakeetModel parakeetModel = ParakeetModel::ultra;
    QString whisperModel = defaultWhisperModel;
    bool autoDownloadModel = true;
    bool modelMirrorEnabled = true;
    QString modelMirrorBase = defaultMirrorBase;
    QString hubBase = defaultHubBase;
    QString modelsRoot;                          // the folder that holds every model folder

    // The standard models folder: $XDG_DATA_HOME/Sayloom/Models (~/.local/share when unset).
    static QString standardModelsRoot();

    // The settings in force now, read afresh at every call from the installed provider. Until a
    // provider is installed: the built-in defaults with the standard models folder.
    static ModelSettings current();

    using Provider = std::function<ModelSettings()>;
    // Installs the provider for the whole process (an empty one restores the default) and returns
    // the previous one.
    static Provider installProvider(Provider provider);
};

} // namespace sayloom
