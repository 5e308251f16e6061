#pragma once

#include "diarization/DiarizedSpan.h"
#include "foundation/Actor.h"
#include "foundation/Cancellation.h"
#include "foundation/Error.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace sayloom {

class OnlineDiarizer;

// Errors of the online diarization service that are not errors of the models or the file.
class DiarizationServiceError : public Error {
public:
    enum class Kind { fileNotFound, featureUnsupported };
    DiarizationServiceError(Kind kind, const QString &message) : Error(message), m_kind(kind) {}
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// The "прежний диаризатор": the online diarizer on our two speaker networks, and the system's
// voice-embedding extractor. The diarizer is created on first need and kept; its speaker database
// lives as long as it does and is cleared only by `diarize` with `resetSpeakers`.
class DiarizationService : public Actor {
public:
    static constexpr double minEmbeddingSeconds = 1.0;
    // The archive of the two networks on the model mirror, fetched when the program has no copy.
    static inline const QString archiveName = QStringLiteral("speaker-diarization.zip");

    struct EmbedWindow {
        std::vector<float> audio;              // 16 kHz mono
        std::vector<std::vector<float>> masks; // one frame-activity mask per speaker
    };

    // Without a folder the program's own copy is used, else the models are fetched from the mirror.
    explicit DiarizationService(std::optional<QString> modelFolder = std::nullopt);
    ~DiarizationService() override;

    QCoro::Task<> prepare(DiarizationProgress progress = {});
    QCoro::Task<QList<DiarizedSpan>> diarize(QString file, bool resetSpeakers, DiarizationProgress progress = {},
                                             CancellationToken token = {});
    QCoro::Task<std::vector<std::vector<QList<float>>>> extractWindowEmbeddings(std::vector<EmbedWindow> windows);
    // Never fail: failures are logged and give none.
    QCoro::Task<std::optional<QList<float>>> extractEmbedding(QString file);
    QCoro::Task<QList<std::optional<QList<float>>>> extractEmbeddings(QString file,
                                                                      QList<std::pair<double, double>> ranges);

    // Where a fetched copy is kept.
    static QString downloadFolder();

private:
    // Creates the diarizer when there is none; `report` sends `loadingModel` before a load.
    QCoro::Task<> ensureDiarizer(DiarizationProgress progress, bool report);
    // Loads the two files into a new diarizer (on the actor).
    void createDiarizer(const QString &segmentation, const QString &embedding);

    std::optional<QString> m_modelFolder;
    std::unique_ptr<OnlineDiarizer> m_manager; // touched only on the actor's thread
};

} // namespace sayloom
