#include "meetingaudio/SummaryRebuild.h"

#include "appstate/AppState.h"
#include "llm/LLMCorrectionService.h"

#include <QCoroTimer>
#include <QPointer>
#include <QSet>

#include <chrono>

using namespace Qt::StringLiterals;

namespace sayloom {

bool SummaryRebuild::offer(AppState &state, const QList<QUuid> &meetingIDs, const RecordingImport::Interaction &interaction)
{
    const std::optional<LLMCorrectionService::Config> config = LLMCorrectionService::Config::fromSettings();
    if (!config || !state.improveBatchRunner())
        return false;
    if (state.improvingMeetingID())
        return false;
    QString text = u"Саммари описывало запись целиком, поэтому при разделении сброшено — его можно собрать заново, "
                   "по очереди для каждой половины"_s;
    if (config->correctText)
        text += u" (заодно текст будет улучшен ещё раз)"_s;
    text += u". Это займёт время и потратит запросы к модели. Результаты сценариев так не возвращаются — их нужно "
            "запустить вручную. Позже это можно сделать через «Улучшить текст» (меню ✨ наверху карточки встречи) "
            "для каждой встречи — эта кнопка заодно всегда правит текст расшифровки."_s;
    QPointer<AppState> guard(&state);
    if (!RecordingImport::ask(interaction, u"Пересобрать саммари для обеих встреч?"_s, text, u"Пересобрать"_s,
                              u"Не сейчас"_s))
        return false;
    if (!guard)
        return false;
    if (state.improvingMeetingID()) {
        RecordingImport::inform(interaction, u"Сейчас идёт другое улучшение"_s,
                                u"Дождитесь его окончания и запустите «Улучшить текст» (меню ✨ наверху карточки) "
                                "для каждой половины."_s);
        return false;
    }
    // The runner may have been taken away while the question was open.
    const AppState::ImproveBatchRunner runner = state.improveBatchRunner();
    if (meetingIDs.isEmpty() || !runner)
        return false;
    // The meetings count as busy from here on, before the batch's first step.
    state.setImproveCancelledByDeletion(false);
    state.markImproveScope(meetingIDs);
    state.setImproveClaim(ImproveClaim{QSet<QUuid>(meetingIDs.cbegin(), meetingIDs.cend()), config->summarize});
    const QString label = config->correctText ? u"Улучшение текста"_s : u"Обработка через LLM"_s;
    state.publishProgress(ProgressChannel::improve, label + u"…"_s);
    // The batch runs on the main thread on its own and clears the improvement state when it ends.
    runner(meetingIDs, label, u"Пересборка через LLM после разделения встречи"_s, *config);
    return true;
}

QCoro::Task<> SummaryRebuild::offerLater(AppState &state, QList<QUuid> meetingIDs, RecordingImport::Interaction interaction)
{
    QPointer<AppState> guard(&state);
    co_await QCoro::sleepFor(std::chrono::milliseconds(qint64(offerDelaySeconds * 1000)));
    if (guard)
        offer(*guard, meetingIDs, interaction);
}

} // namespace sayloom
