#pragma once

#include "meetingheader/MeetingAudit.h"

#include <QHash>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace sayloom {

class ModelContainer;
struct SaveNotice;

// Runs the recognition audit for the meeting page on the main thread's behalf: a run is identified
// by its key (the page's signature of the meeting and a retry counter). A new key waits 250 ms, so
// that keys superseded within that time start no run; finished results are kept by signature (12 at
// most) and reused without a run. While the meeting is transcribed or queued the results are empty
// and nothing runs. A save that deletes lines or speakers while a run is under way cancels it and
// starts a fresh one (the retry counter goes up by one).
class MeetingAuditDriver : public QObject {
    Q_OBJECT
public:
    static constexpr int startDelayMs = 250;
    static constexpr int cachedResults = 12;

    MeetingAuditDriver(std::shared_ptr<ModelContainer> container, QObject *parent = nullptr);
    ~MeetingAuditDriver() override;

    // The meeting audited from now on; cached results belong to it and are dropped.
    void setMeeting(const QUuid &meetingID, const std::optional<PersistentIdentifier> &identifier);
    // Whether the meeting is in the processing pipeline now.
    void setProcessingCheck(std::function<bool()> isProcessing) { m_isProcessing = std::move(isProcessing); }
    // The team directory's resolved people, read only while the directory is switched on.
    void setDirectoryRecords(std::function<QList<SharedDirectory::ResolvedRecord>()> records) { m_records = std::move(records); }
    // The page's signature of the meeting's lines, speakers and embeddings.
    void setSignature(qint64 signature);

    const AuditTaskKey &key() const { return m_key; }
    const MeetingAuditResult &result() const { return m_result; }
    int runsStarted() const { return m_runsStarted; }
    bool isWaiting() const { return m_delay.isActive(); }
    bool isRunning() const { return bool(m_running); }

Q_SIGNALS:
    void resultChanged();
    void runStarted();

private:
    void applyKey();
    void start();
    void cancelRun();
    void saved(const SaveNotice &notice);
    QCoro::Task<> run(AuditTaskKey key, std::shared_ptr<CancellationSource> cancellation);
    void apply(const MeetingAuditResult &result);

    std::shared_ptr<ModelContainer> m_container;
    QUuid m_meetingID;
    std::optional<PersistentIdentifier> m_identifier;
    std::function<bool()> m_isProcessing;
    std::function<QList<SharedDirectory::ResolvedRecord>()> m_records;
    AuditTaskKey m_key;
    bool m_hasKey = false;
    MeetingAuditResult m_result;
    QHash<qint64, MeetingAuditResult> m_cache;
    QTimer m_delay;
    std::shared_ptr<CancellationSource> m_running;
    int m_runsStarted = 0;
};

} // namespace sayloom
