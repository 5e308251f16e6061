#include "FirstRunDefaults.h"

#include <QFileInfo>

#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace sayloom::FirstRunDefaults {
namespace {

const QString seededKey = u"sayloom.defaults.v1"_s;
const QString freshInstallKey = u"sayloom.defaults.freshInstall"_s;
const QString offlineDiarizerKey = u"sayloom.defaults.offlineDiarizer"_s;
const QString diarizationEngineKey = u"sayloom.diarization.engine"_s;
const QString summaryPromptKey = u"sayloom.llm.summaryPrompt"_s;

// The behaviour of installations from before the current defaults.
const std::vector<std::pair<QString, QVariant>> &previousDefaults()
{
    static const std::vector<std::pair<QString, QVariant>> defaults{
        {u"sayloom.autoStart"_s, QVariant(false)},
        {u"sayloom.recordingPanel"_s, QVariant(true)},
        {u"sayloom.llm.enabled"_s, QVariant(false)},
        {u"sayloom.llm.autoRun"_s, QVariant(false)},
        {u"sayloom.llm.summarize"_s, QVariant(false)},
        {u"sayloom.recording.minMeetingDuration"_s, QVariant(60.0)},
    };
    return defaults;
}

std::optional<QString> storedText(const DefaultsStore &store, const QString &key)
{
    const auto value = store.object(key);
    if (!value || value->typeId() != QMetaType::QString)
        return std::nullopt;
    return value->toString();
}

bool fileExists(const QString &path)
{
    return !path.isEmpty() && QFileInfo::exists(path);
}

} // namespace

const QStringList &retiredSummaryPrompts()
{
    static const QStringList prompts{
        // The one retired prompt.
        u"Ты пишешь резюме деловых встреч на русском языке по их транскрипту.\n"
        u"\n"
        u"Правила:\n"
        u"— Опирайся ТОЛЬКО на транскрипт. Не добавляй фактов, которых в нём нет, и не делай домыслов. Если решений не было, не придумывай их.\n"
        u"— Спикер «Я» — это владелец записи (пользователь).\n"
        u"— Сохраняй имена, названия, термины и числа так, как они звучат в транскрипте.\n"
        u"— Пиши кратко и по делу, без воды. Без вступлений вроде «Вот резюме» и без финальных комментариев.\n"
        u"\n"
        u"Формат ответа. Используй «**…**» для заголовков секций и «—» для пунктов списков (заголовки уровня # не применяй). Пустые секции полностью опускай:\n"
        u"\n"
        u"**Кратко:** 1–2 предложения с сутью встречи.\n"
        u"\n"
        u"**Обсуждали:**\n"
        u"— ключевая тема\n"
        u"— …\n"
        u"\n"
        u"**Решения:**\n"
        u"— принятое решение\n"
        u"— …\n"
        u"\n"
        u"Если информации совсем мало, ограничься секцией «**Кратко:**»."_s,
    };
    return prompts;
}

bool hasExistingStore(const StoreFileLocations &files)
{
    return fileExists(files.storeFile) || fileExists(files.legacyStoreFile);
}

bool hasOwnSettings(const DefaultsStore &store)
{
    const QStringList keys = store.keys();
    for (const QString &key : keys) {
        if (key.startsWith(u"sayloom."_s) && !key.startsWith(u"sayloom.defaults."_s))
            return true;
    }
    return false;
}

SeedDecision seedFirstRunDefaults(DefaultsStore &store, const StoreFileLocations &files)
{
    const bool marked = store.object(seededKey).has_value();
    const bool existingStore = hasExistingStore(files);
    const bool ownSettings = hasOwnSettings(store);
    const SeedDecision decision = marked ? SeedDecision::alreadySeeded
                                  : (existingStore || ownSettings) ? SeedDecision::existingInstall
                                                                   : SeedDecision::freshInstall;
    switch (decision) {
    case SeedDecision::alreadySeeded:
        break;
    case SeedDecision::freshInstall:
        store.setObject(freshInstallKey, true);
        store.setObject(seededKey, true);
        break;
    case SeedDecision::existingInstall:
        for (const auto &[key, value] : previousDefaults()) {
            if (!store.object(key))
                store.setObject(key, value);
        }
        store.setObject(seededKey, true);
        break;
    }

    if (const auto prompt = storedText(store, summaryPromptKey); prompt && retiredSummaryPrompts().contains(*prompt))
        store.removeObject(summaryPromptKey);

    if (!store.object(offlineDiarizerKey)) {
        if (storedText(store, diarizationEngineKey) == u"pyannote"_s)
            store.removeObject(diarizationEngineKey);
        store.setObject(offlineDiarizerKey, true);
    }
    return decision;
}

} // namespace sayloom::FirstRunDefaults
