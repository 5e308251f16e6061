#pragma once

#include "foundation/Error.h"

#include <QString>

namespace sayloom {

// A failure of the speaker networks: loading one of their model files or running them. The
// message names the file concerned so that a damaged download can be told from a missing one.
class SpeakerModelError : public Error {
public:
    enum class Kind {
        fileMissing,       // no file at that path
        fileDamaged,       // not a readable model file (truncated, not our format)
        wrongModelKind,    // a readable model file of another network
        missingTensor,     // a tensor the network needs is absent
        wrongTensorShape,  // a tensor has a shape the network cannot use
        badParameter,      // a hyper-parameter is absent or out of range
        inputTooShort,     // too few samples for the network
        badInput,          // an input of the wrong size or with non-finite values
        computeFailed,     // ggml could not allocate or run the graph
    };

    SpeakerModelError(Kind kind, QString filePath, QString detail = {});

    Kind kind() const noexcept { return m_kind; }
    const QString &filePath() const noexcept { return m_filePath; }

private:
    static QString describe(Kind kind, const QString &filePath, const QString &detail);

    Kind m_kind;
    QString m_filePath;
};

} // namespace sayloom
