#include "FirstRunDefaults.h"

#include "llm/DefaultPrompts.h"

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
    return DefaultPrompts::legacySummaryPrompts();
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
