#pragma once

#include "ParakeetModel.h"

#include "settings/AppSettings.h"

#include <QString>

#include <functional>

namespace sayloom {

// The settings the model machinery reads, taken together at the point of use: which engine and
// model are chosen, whether models download by themselves, where the mirror and the public hub
// are and where models live on disk.
struct ModelSettings {
    static inline const QString defaultWhisperModel = AppSettings::defaultWhisperModel;
    static inline const QString defaultMirrorBase = AppSettings::builtInModelMirrorBase;
    static inline const QString defaultHubBase = QStringLiteral("https://huggingface.co/");

    bool parakeetEngine = true;                  // the recogniser: Parakeet, else Whisper
    ParakeetModel parakeetModel = ParakeetModel::ultra;
    QString whisperModel = defaultWhisperModel;
    bool autoDownloadModel = true;
    bool modelMirrorEnabled = true;
    QString modelMirrorBase = defaultMirrorBase;
    QString hubBase = defaultHubBase;
    QString modelsRoot;                          // the folder that holds every model folder

    // The standard models folder: <application support>/Sayloom/Models, next to the Nemotron
    // diarizer model (under the isolated root in an isolated run).
    static QString standardModelsRoot();

    // The settings in force now, read afresh at every call: from `AppSettings` with its
    // environment overrides, unless a provider is installed (tests, one-off runs).
    static ModelSettings current();
    // The settings as `AppSettings` gives them now.
    static ModelSettings fromAppSettings();

    using Provider = std::function<ModelSettings()>;
    // Installs the provider for the whole process (an empty one restores the default) and returns
    // the previous one.
    static Provider installProvider(Provider provider);
};

} // namespace sayloom
