#pragma once

#include "ASRModelTarget.h"
#include "ModelDownloadPhase.h"

#include "foundation/Cancellation.h"
#include "foundation/Error.h"

#include <QCoroTask>

#include <optional>

namespace sayloom {

// A failure of a download from the public model hub.
class ModelDownloadError : public Error {
public:
    using Error::Error;
    static ModelDownloadError notPublished(const QString &displayName);
    static ModelDownloadError unsafeIdentifier(const QString &identifier);
    static ModelDownloadError notAModel(const QString &displayName);
};

// Fetches the files of a speech model into its folder. A Parakeet model comes from the model
// mirror first (when enabled) and from the public model hub when the mirror fails for any reason
// but cancellation; a Whisper model always comes from the hub. Each successful fetch writes one
// line naming its source to the lifecycle log. No state; callers that may overlap run these
// inside `ModelFetchGate`.
namespace ModelDownloader {

QCoro::Task<> download(ASRModelTarget target, ModelSettings settings = ModelSettings::current(),
                       ModelProgressHandler progress = {}, CancellationToken token = {});
// The same without the mirror and without log lines.
QCoro::Task<> downloadFromHub(ASRModelTarget target, ModelSettings settings = ModelSettings::current(),
                              ModelProgressHandler progress = {}, CancellationToken token = {});
// A Whisper model by identifier, from the hub, into `ASRModelTarget::whisperFolder`.
QCoro::Task<> downloadWhisper(QString identifier, ModelSettings settings = ModelSettings::current(),
                              ModelProgressHandler progress = {}, CancellationToken token = {});

// The address of a model's ggml file on the hub: the published conversions of whisper.cpp
// ("ggml-<size>.bin") and of Parakeet TDT 0.6b v3. None for a model that is not published there
// (Parakeet Ultra) or an identifier that cannot name a file.
std::optional<QString> hubAddress(const ASRModelTarget &target, const QString &hubBase);

} // namespace ModelDownloader

namespace ParakeetModelDownloader {

QCoro::Task<> downloadFromHub(ParakeetModel model, ModelSettings settings = ModelSettings::current(),
                              ModelProgressHandler progress = {}, CancellationToken token = {});

} // namespace ParakeetModelDownloader

} // namespace sayloom
