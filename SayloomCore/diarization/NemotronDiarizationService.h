#pragma once

#include "diarization/DiarizedSpan.h"
#include "diarization/NemotronOutput.h"
#include "foundation/Actor.h"
#include "foundation/Cancellation.h"

#include <QCoroTask>
#include <QFuture>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace sayloom {

class DiarizationService;
class NemotronSlotDiarizer;

// Diarizes a recording with the Nemotron streaming slot diarizer: the recording streams through it
// in 600-second chunks, the slot probabilities become segments, and unless every slot is taken the
// segments are cut on a 10-second grid and each (window, slot) gets a voice embedding from the
// online diarization service. Speaker ids name slots: "n0", "n1", … The models load once, on the
// first run; concurrent callers wait for the same load. Called from one thread (the pipeline's or
// a command's).
class NemotronDiarizationService : public Actor {
public:
    using Output = NemotronOutput;
    using LoadFailure = NemotronLoadFailure;
    // Loads the weights folder into a ready diarizer; throws what went wrong.
    using Loader = std::function<std::unique_ptr<NemotronSlotDiarizer>(const QString &folder)>;

    static constexpr double chunkSeconds = 600.0;
    static constexpr float onsetThreshold = 0.3f;
    static constexpr float minSegmentSeconds = 0.2f;
    static constexpr double frameSeconds = 0.01;
    static constexpr double streamingShare = 0.7;

    // `embedder` must outlive the service. Without a loader the weights are read with
    // `NemotronModel::loadModels`.
    NemotronDiarizationService(DiarizationService &embedder, QString modelFolder, Loader loader = {});
    ~NemotronDiarizationService() override;

    // Throws `LoadFailure` (or `CancellationError`).
    QCoro::Task<> load();
    // Throws `LoadFailure`, the audio reader's errors, the embedder's errors or `CancellationError`.
    QCoro::Task<Output> diarize(QString file, std::optional<double> saturationThreshold = std::nullopt,
                                DiarizationProgress progress = {}, CancellationToken token = {});

    bool isLoaded() const { return m_diarizer != nullptr; }

    // The container's length of the file's audio in seconds (measured when it states none).
    static double audioDuration(const QString &file);
    // [600 k, min(600 (k + 1), duration)] while 600 k < duration.
    static std::vector<std::pair<double, double>> chunks(double duration);

private:
    struct LoadTask {
        QFuture<std::shared_ptr<NemotronSlotDiarizer>> future;
        quint64 id = 0;
    };

    DiarizationService &m_embedder;
    QString m_modelFolder;
    Loader m_loader;
    std::optional<LoadTask> m_loadTask;
    quint64 m_loads = 0;
    std::shared_ptr<NemotronSlotDiarizer> m_diarizer;
};

} // namespace sayloom
