#include "health/RecognitionHealthCache.h"

#include "storage/PersistenceController.h"
#include "store/ModelContainer.h"
#include "store/SaveSignal.h"

using namespace Qt::StringLiterals;

namespace sayloom {

RecognitionHealthCache &RecognitionHealthCache::shared()
{
    // Lives as long as the process, like its save observer.
    static RecognitionHealthCache *const cache = new RecognitionHealthCache(&PersistenceController::shared().container());
    return *cache;
}

RecognitionHealthCache::RecognitionHealthCache(ModelContainer *observed, QObject *parent)
    : QObject(parent)
{
    if (observed)
        connect(observed, &ModelContainer::didSave, this, &RecognitionHealthCache::handleSave, Qt::DirectConnection);
}

std::optional<RecognitionHealthBundle> RecognitionHealthCache::cachedBundle(qint64 signature) const
{
    if (m_entry && m_entry->first == signature)
        return m_entry->second;
    return std::nullopt;
}

void RecognitionHealthCache::store(const RecognitionHealthBundle &bundle, qint64 signature, qint64 generation)
{
    if (generation != m_generation)
        return;
    m_entry = std::pair{signature, bundle};
}

void RecognitionHealthCache::invalidate(bool utterancesChanged)
{
    ++m_generation;
    if (utterancesChanged)
        ++m_utteranceGeneration;
    m_entry.reset();
}

void RecognitionHealthCache::handleSave(const SaveNotice &notice)
{
    const std::optional<SaveSignal::Summary> summary = SaveSignal::summary(notice.userInfo);
    bool utterancesChanged = false;
    if (SaveSignal::touches(u"Utterance"_s, summary))
        utterancesChanged = true;
    else if (!SaveSignal::touches(u"Speaker"_s, summary) && !SaveSignal::touches(u"Meeting"_s, summary))
        return;
    // Queued on the cache: nothing runs once it is gone.
    QMetaObject::invokeMethod(this, [this, utterancesChanged] { invalidate(utterancesChanged); }, Qt::QueuedConnection);
}

} // namespace sayloom
