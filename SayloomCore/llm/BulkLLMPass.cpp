#include "llm/BulkLLMPass.h"

using namespace Qt::StringLiterals;

namespace sayloom {

LLMCorrectionService::Config BulkLLMPasses::configure(LLMCorrectionService::Config config, BulkLLMPass pass)
{
    config.correctText = pass == BulkLLMPass::improveText;
    config.removeFillers = pass == BulkLLMPass::improveText && config.removeFillers;
    config.summarize = pass == BulkLLMPass::summary;
    config.suggestTitle = pass == BulkLLMPass::title;
    return config;
}

QString BulkLLMPasses::actionName(BulkLLMPass pass)
{
    switch (pass) {
    case BulkLLMPass::improveText:
        return u"Улучшить текст"_s;
    case BulkLLMPass::summary:
        return u"Собрать саммари"_s;
    case BulkLLMPass::title:
        break;
    }
    return u"Придумать название"_s;
}

QString BulkLLMPasses::progressLabel(BulkLLMPass pass)
{
    switch (pass) {
    case BulkLLMPass::improveText:
        return u"Улучшение текста"_s;
    case BulkLLMPass::summary:
        return u"Сборка саммари"_s;
    case BulkLLMPass::title:
        break;
    }
    return u"Подбор названия"_s;
}

QString batchProgressSuffix(qsizetype position, qsizetype count)
{
    if (count < 2)
        return {};
    return u" ("_s + QString::number(position + 1) + u" из "_s + QString::number(count) + u')';
}

} // namespace sayloom
