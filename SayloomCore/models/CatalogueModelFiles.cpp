#include "CatalogueModelFiles.h"

#include "ASRModelTarget.h"
#include "ModelDownloader.h"

namespace sayloom {

std::shared_ptr<SpeechModelFiles> SpeechModelFiles::standard()
{
    return std::make_shared<CatalogueModelFiles>();
}

QString CatalogueModelFiles::whisperModelFile(const QString &identifier) const
{
    return ASRModelTarget::whisper(identifier).modelFilePath(ModelSettings::current());
}

QString CatalogueModelFiles::parakeetModelFile(ParakeetModel model) const
{
    return ASRModelTarget::parakeet(model).modelFilePath(ModelSettings::current());
}

QCoro::Task<> CatalogueModelFiles::fetchParakeet(ParakeetModel model, FractionProgressHandler progress)
{
    ModelProgressHandler forward;
    if (progress)
        forward = [progress](const ModelProgressReport &report) { progress(report.fraction); };
    co_await ModelDownloader::download(ASRModelTarget::parakeet(model), ModelSettings::current(), forward);
}

} // namespace sayloom
