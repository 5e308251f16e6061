#include "meetingheader/MeetingAuditDriver.h"

#include "shareddirectory/SharedDirectorySettings.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "store/SaveSignal.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace sayloom {

MeetingAuditDriver::MeetingAuditDriver(std::shared_ptr<ModelContainer> container, QObject *parent)
    : QObject(parent), m_container(std::move(container))
{
    m_delay.setSingleShot(true);
    m_delay.setInterval(startDelayMs);
    connect(&m_delay, &QTimer::timeout, this, &MeetingAuditDriver::start);
    // The page's own context: its saves are told right after they commit.
    connect(&m_container->mainContext(), &ModelContext::didSave, this, &MeetingAuditDriver::saved);
}

MeetingAuditDriver::~MeetingAuditDriver()
{
    cancelRun();
}

void MeetingAuditDriver::setMeeting(const QUuid &meetingID, const std::optional<PersistentIdentifier> &identifier)
{
    if (meetingID == m_meetingID && identifier == m_identifier)
        return;
    m_meetingID = meetingID;
    m_identifier = identifier;
    m_cache.clear();
    if (m_hasKey)
        applyKey();
}

void MeetingAuditDriver::setSignature(qint64 signature)
{
    const AuditTaskKey key{signature, m_key.retry};
    if (m_hasKey && key == m_key)
        return;
    m_key = key;
    m_hasKey = true;
    applyKey();
}

void MeetingAuditDriver::cancelRun()
{
    if (m_running) {
        m_running->cancel();
        m_running.reset();
    }
}

void MeetingAuditDriver::applyKey()
{
    // A new key supersedes whatever ran or waited for the old one.
    cancelRun();
    m_delay.stop();
    if (m_isProcessing && m_isProcessing()) {
        apply({});
        return;
    }
    const auto cached = m_cache.constFind(m_key.signature);
    if (cached != m_cache.constEnd()) {
        apply(*cached);
        return;
    }
    m_delay.start();
}

void MeetingAuditDriver::start()
{
    if (m_isProcessing && m_isProcessing()) {
        apply({});
        return;
    }
    auto cancellation = std::make_shared<CancellationSource>();
    m_running = cancellation;
    ++m_runsStarted;
    run(m_key, cancellation);
    Q_EMIT runStarted();
}

QCoro::Task<> MeetingAuditDriver::run(AuditTaskKey key, std::shared_ptr<CancellationSource> cancellation)
{
    QList<SharedDirectory::ResolvedRecord> records;
    if (m_records && SharedDirectorySettings::enabled())
        records = m_records();
    auto builder = std::make_shared<MeetingAuditBuilder>(m_container);
    QPointer<MeetingAuditDriver> self(this);
    // A named task: g++ 12 destroys the temporaries of an awaited expression twice.
    auto job = builder->build(m_identifier, m_meetingID, std::move(records), MeetingAudit::dismissedKeys(), cancellation->token());
    MeetingAuditResult result = co_await job;
    if (!self)
        co_return;
    if (m_running == cancellation)
        m_running.reset();
    if (cancellation->isCancelled() || !(key == m_key))
        co_return;
    if (m_cache.size() >= cachedResults)
        m_cache.clear();
    m_cache.insert(key.signature, result);
    apply(result);
}

void MeetingAuditDriver::apply(const MeetingAuditResult &result)
{
    m_result = result;
    Q_EMIT resultChanged();
}

void MeetingAuditDriver::saved(const SaveNotice &notice)
{
    if (!m_running)
        return;
    const std::optional<SaveSignal::Summary> summary = SaveSignal::summary(notice.userInfo);
    if (!SaveSignal::deletes(u"Utterance"_s, summary) && !SaveSignal::deletes(u"Speaker"_s, summary))
        return;
    cancelRun();
    m_key.retry += 1;
    applyKey();
}

} // namespace sayloom
