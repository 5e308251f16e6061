#pragma once

#include "llm/LLMCorrectionService.h"

#include <QString>

namespace sayloom {

// The kind of a batch language-model pass chosen in the main window.
enum class BulkLLMPass { improveText, summary, title };

namespace BulkLLMPasses {

// A copy of the configuration with only the pass's step switched on (the fillers setting kept for
// the text pass only).
LLMCorrectionService::Config configure(LLMCorrectionService::Config config, BulkLLMPass pass);
// The action as the run log names it: "Улучшить текст", "Собрать саммари", "Придумать название".
QString actionName(BulkLLMPass pass);
// The progress label: "Улучшение текста", "Сборка саммари", "Подбор названия".
QString progressLabel(BulkLLMPass pass);

} // namespace BulkLLMPasses

// "" below two meetings, else " (<position + 1> из <count>)".
QString batchProgressSuffix(qsizetype position, qsizetype count);

} // namespace sayloom
