#pragma once

#include "diarization/DiarizedSpan.h"
#include "foundation/Error.h"

#include <QMap>

namespace sayloom {

// What one run of the Nemotron slot diarizer gives: the spans (empty when saturated), the seconds
// of speech per speaker slot, the model's number of slots and whether every slot was taken.
struct NemotronOutput {
    QList<DiarizedSpan> spans;
    QMap<int, double> slotSpeech;
    int numSpeakers = 0;
    bool saturated = false;
    bool operator==(const NemotronOutput &) const = default;
};

// The Nemotron models did not load.
class NemotronLoadFailure : public Error {
public:
    explicit NemotronLoadFailure(const QString &underlying)
        : Error(QStringLiteral("модель не загрузилась: ") + underlying)
    {
    }
};

} // namespace sayloom
