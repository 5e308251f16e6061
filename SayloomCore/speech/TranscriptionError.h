#pragma once

#include "foundation/Error.h"

#include <QString>

namespace sayloom {

// Failures of the speech engines: a model file that cannot serve, a model that cannot be had, and
// a recogniser that failed while it worked.
class TranscriptionError : public Error {
public:
    enum class Kind {
        modelMissing,        // the model file is not on disk
        modelWrongFormat,    // the file is not a model of the kind the engine runs
        modelDamaged,        // the library refused to load it (truncated or damaged)
        modelUnavailable,    // the model is not installed and cannot be fetched here
        recognitionFailed,   // the recogniser reported an error
    };

    static TranscriptionError modelMissing(const QString &path);
    static TranscriptionError modelWrongFormat(const QString &path, const QString &expectedKind);
    static TranscriptionError modelDamaged(const QString &path);
    static TranscriptionError modelUnavailable(const QString &modelName);
    static TranscriptionError recognitionFailed(const QString &engineName, int code);

    Kind kind() const { return m_kind; }

private:
    TranscriptionError(Kind kind, QString message) : Error(std::move(message)), m_kind(kind) {}

    Kind m_kind;
};

} // namespace sayloom
