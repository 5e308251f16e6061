#pragma once

#include "speech/SpeechModelFiles.h"

namespace sayloom {

// The engines' view of the speech-model catalogue: model files where the catalogue keeps them and
// its download (mirror first, then the public hub) for a missing Parakeet model. Whether a model
// is there to load stays the engines' own check of the file (a complete Parakeet model of any
// size). The engines call the fetch with the model fetch gate already held.
class CatalogueModelFiles : public SpeechModelFiles {
public:
    QString whisperModelFile(const QString &identifier) const override;
    QString parakeetModelFile(ParakeetModel model) const override;
    QCoro::Task<> fetchParakeet(ParakeetModel model, FractionProgressHandler progress) override;
};

} // namespace sayloom
