#pragma once

#include "ModelSettings.h"
#include "ParakeetModel.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>
#include <variant>

namespace sayloom {

// The speech model a check, a download or a transcription is about: a Whisper model identifier
// (any text, known or not) or one of the Parakeet models. A small value; equality only.
//
// On disk every speech model is a folder holding the ggml form of the model ("ggml-model.bin"),
// the file the transcription engines load:
//   <models root>/whisper/<identifier>/ggml-model.bin
//   <models root>/parakeet/<variant folder>/ggml-model.bin
class ASRModelTarget {
public:
    struct Whisper {
        QString variant;
        bool operator==(const Whisper &) const = default;
    };

    static ASRModelTarget whisper(const QString &variant) { return ASRModelTarget(Whisper{variant}); }
    static ASRModelTarget parakeet(ParakeetModel model) { return ASRModelTarget(model); }

    bool isParakeet() const { return std::holds_alternative<ParakeetModel>(m_value); }
    std::optional<ParakeetModel> parakeetModel() const;
    std::optional<QString> whisperVariant() const;

    bool operator==(const ASRModelTarget &) const = default;

    // The name shown to the user and written into log lines.
    QString displayName() const;
    // Where the target's files live (a folder path).
    QString folderURL(const ModelSettings &settings = ModelSettings::current()) const;
    // The model file inside the folder that the engines load.
    QString modelFilePath(const ModelSettings &settings = ModelSettings::current()) const;
    // Whether the target's files are complete on disk: the required file is there, carries the
    // ggml magic and has a plausible size for this model.
    bool isInstalled(const ModelSettings &settings = ModelSettings::current()) const;
    // The smallest size that the model file of this target can plausibly have.
    qint64 minimumModelBytes() const;

    // The target the settings choose, without looking at the disk.
    static ASRModelTarget selected(const ModelSettings &settings = ModelSettings::current());
    // The target transcription really uses: Ultra falls back to an installed v3.
    static ASRModelTarget effective(const ModelSettings &settings = ModelSettings::current());

    static QString whisperFolder(const QString &identifier, const ModelSettings &settings = ModelSettings::current());
    static bool isWhisperInstalled(const QString &identifier, const ModelSettings &settings = ModelSettings::current());

    // The entries a Whisper model folder must hold, in order.
    static QStringList whisperRequiredFiles();
    // The entries a Parakeet model folder must hold, in order.
    static QStringList parakeetRequiredFiles();
    static inline const QString modelFileName = QStringLiteral("ggml-model.bin");

    // Folder tests. They read the file system only, never fail, and count any unreadable entry as
    // missing.
    // Every required Whisper entry is present and a complete model file.
    static bool isWhisperFolderComplete(const QString &folder);
    // At least one ".bin" model file directly inside, and every one of them complete.
    static bool isModelFolderComplete(const QString &folder);
    // One model file: a regular file that starts with the ggml (or GGUF) magic and is at least
    // `minimumBytes` long.
    static bool isCompiledModelComplete(const QString &file, qint64 minimumBytes = minimumModelFileBytes);
    static constexpr qint64 minimumModelFileBytes = 1024;

    // A model identifier that may be used as one folder name: [A-Za-z0-9._-], not "." or "..".
    static bool isSafeIdentifier(const QString &identifier);

private:
    explicit ASRModelTarget(Whisper whisper) : m_value(std::move(whisper)) {}
    explicit ASRModelTarget(ParakeetModel model) : m_value(model) {}

    std::variant<Whisper, ParakeetModel> m_value;
};

} // namespace sayloom
