#include "diarization/BundledModels.h"

#include "models/ASRModelTarget.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace sayloom::BundledModels {

std::optional<QString> resourceFolder()
{
    if (qEnvironmentVariableIsSet(resourceFolderVariable)) {
        const QString folder = qEnvironmentVariable(resourceFolderVariable);
        if (folder.isEmpty())
            return std::nullopt;
        return QDir::cleanPath(folder);
    }
    if (!QCoreApplication::instance())
        return std::nullopt;
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/sayloom"));
}

std::optional<QString> modelsRoot()
{
    const auto resources = resourceFolder();
    if (!resources)
        return std::nullopt;
    return *resources + QStringLiteral("/Models");
}

std::optional<PyannoteDiarizerFiles> pyannoteDiarizerFiles(const QString &folder)
{
    PyannoteDiarizerFiles files{folder + u'/' + segmentationFileName, folder + u'/' + embeddingFileName};
    if (!ASRModelTarget::isCompiledModelComplete(files.segmentation)
        || !ASRModelTarget::isCompiledModelComplete(files.embedding))
        return std::nullopt;
    return files;
}

std::optional<PyannoteDiarizerFiles> pyannoteDiarizer()
{
    const auto root = modelsRoot();
    if (!root)
        return std::nullopt;
    return pyannoteDiarizerFiles(*root + u'/' + pyannoteFolderName);
}

std::optional<QString> offlineFolder()
{
    const auto root = modelsRoot();
    if (!root)
        return std::nullopt;
    return *root + u'/' + offlineFolderName;
}

std::optional<OfflineDiarizerFiles> offlineDiarizerFiles(const QString &folder)
{
    OfflineDiarizerFiles files{folder + u'/' + segmentationFileName, folder + u'/' + embeddingFileName,
                               folder + u'/' + pldaProjectionFileName, folder + u'/' + pldaParametersFileName};
    for (const QString *model : {&files.segmentation, &files.embedding, &files.pldaRho})
        if (!ASRModelTarget::isCompiledModelComplete(*model))
            return std::nullopt;
    const QFileInfo parameters(files.pldaParameters);
    if (!parameters.isFile() || parameters.size() <= 0)
        return std::nullopt;
    return files;
}

} // namespace sayloom::BundledModels
