#pragma once

#include "settings/SettingEnumerations.h"

#include <QString>

#include <optional>

namespace sayloom {

// The diarization router's one log line per run, as far as readers of a meeting's stored
// recognition log need it.
class DiarizationRouterLog {
public:
    static inline const QString logPrefix = QStringLiteral("Диаризатор: diarizer=");

    // The engine named after the last `logPrefix` of the text, up to the first white space; none
    // for no text, no prefix or a word that names no engine.
    static std::optional<DiarizerEngine> loggedEngine(const std::optional<QString> &log);
};

} // namespace sayloom
