#pragma once

#include "diarization/DiarizedSpan.h"
#include "diarization/OfflineDiarizer.h"
#include "foundation/Actor.h"
#include "foundation/Cancellation.h"
#include "foundation/Error.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace sayloom {

// The "стандартный диаризатор": pyannote community-1 with PLDA on the models that ship with the
// program. Loads them once and turns the diarizer's segments into spans whose embedding is the
// overlap-weighted mean of the speaker's per-window embeddings.
class OfflineDiarizationService : public Actor {
public:
    class LoadFailure : public Error {
    public:
        explicit LoadFailure(const QString &reason) : Error(reason) {}
    };

    static constexpr int embeddingDimension = 256;
    // The factor on every embedding: 1, so that the prints stay at the scale of the online
    // diarizer's (both engines run the same embedding network and their prints meet in one gallery).
    static constexpr float embeddingScale = 1.0f;

    // Without a folder the program's own offline folder is used (looked up each time).
    explicit OfflineDiarizationService(std::optional<QString> modelFolder = std::nullopt);
    ~OfflineDiarizationService() override;

    bool hasBundledModels() const;
    QCoro::Task<QList<DiarizedSpan>> diarize(QString file, DiarizationProgress progress = {},
                                             CancellationToken token = {});

    // psi of "plda-parameters.json"; throws `LoadFailure` for a file of another shape and the
    // file's own error when it cannot be read.
    static std::vector<double> readPLDAParameters(const QString &file);

    // Spans from a diarizer result (pure).
    static QList<DiarizedSpan> spans(const OfflineDiarizer::Result &result);

private:
    void loadModels(const DiarizationProgress &progress); // on the actor

    std::function<std::optional<QString>()> m_modelFolder;
    std::unique_ptr<OfflineDiarizer> m_manager;
};

} // namespace sayloom
