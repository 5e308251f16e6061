#pragma once

#include "health/RecognitionHealthBundle.h"

#include <QObject>

#include <optional>
#include <utility>

namespace sayloom {

class ModelContainer;
struct SaveNotice;

// The last recognition-check bundle of the process, keyed by the recognition state's signature,
// and dropped when a save changes meetings, speakers or transcript lines. Main-thread state: read,
// store and invalidate on the main thread; the save observer only decides and queues.
//
// Callers read `generation()` before they start building and hand it to `store`: a relevant save
// during the build has raised it, so a stale bundle is shown but never kept.
class RecognitionHealthCache : public QObject {
    Q_OBJECT
public:
    // The process-wide cache, following the saves of the application's store.
    static RecognitionHealthCache &shared();

    // With `observed`, follows that container's saves.
    explicit RecognitionHealthCache(ModelContainer *observed = nullptr, QObject *parent = nullptr);

    std::optional<RecognitionHealthBundle> cachedBundle(qint64 signature) const;
    // Keeps the bundle only when `generation` is still the current one.
    void store(const RecognitionHealthBundle &bundle, qint64 signature, qint64 generation);
    void invalidate(bool utterancesChanged);

    qint64 generation() const { return m_generation; }
    // Raised only by changes of transcript lines (or saves that cannot be read).
    qint64 utteranceGeneration() const { return m_utteranceGeneration; }

private:
    void handleSave(const SaveNotice &notice);

    std::optional<std::pair<qint64, RecognitionHealthBundle>> m_entry;
    qint64 m_generation = 0;
    qint64 m_utteranceGeneration = 0;
};

} // namespace sayloom
