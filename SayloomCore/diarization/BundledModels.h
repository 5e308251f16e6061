#pragma once

#include <QString>

#include <optional>
#include <utility>

namespace sayloom::BundledModels {

// The models that ship with the program: "<resource folder>/Models". The resource folder is
// "share/sayloom" beside the installed program ("<program folder>/../share/sayloom"), or the
// folder named by SAYLOOM_RESOURCE_DIR (tests and uninstalled builds).
inline const char resourceFolderVariable[] = "SAYLOOM_RESOURCE_DIR";
std::optional<QString> resourceFolder();
std::optional<QString> modelsRoot();

// The two networks of the online diarizer, in "<models root>/speaker-diarization".
inline const QString pyannoteFolderName = QStringLiteral("speaker-diarization");
inline const QString segmentationFileName = QStringLiteral("segmentation.gguf");
inline const QString embeddingFileName = QStringLiteral("embedding.gguf");
// The offline diarizer's folder; it holds the two networks under the same names, the PLDA
// projection and the PLDA parameters.
inline const QString offlineFolderName = QStringLiteral("speaker-diarization-offline");
inline const QString pldaProjectionFileName = QStringLiteral("plda-rho.gguf");
inline const QString pldaParametersFileName = QStringLiteral("plda-parameters.json");

struct PyannoteDiarizerFiles {
    QString segmentation;
    QString embedding;
    bool operator==(const PyannoteDiarizerFiles &) const = default;
};

struct OfflineDiarizerFiles {
    QString segmentation;
    QString embedding;
    QString pldaRho;
    QString pldaParameters;
    bool operator==(const OfflineDiarizerFiles &) const = default;
};

// The two model files in `folder` when both are complete model files.
std::optional<PyannoteDiarizerFiles> pyannoteDiarizerFiles(const QString &folder);
std::optional<PyannoteDiarizerFiles> pyannoteDiarizer();
std::optional<QString> offlineFolder();
// The offline set in `folder`: the three model files complete and the PLDA parameters non-empty.
std::optional<OfflineDiarizerFiles> offlineDiarizerFiles(const QString &folder);

} // namespace sayloom::BundledModels
