#pragma once

#include "foundation/Actor.h"
#include "shareddirectory/SharedDirectoryExchange.h"

#include <QObject>
#include <QStringList>

#include <QCoroTask>

#include <variant>

namespace sayloom {

class Meeting;
class ModelContext;
class Speaker;

// The application's one contact with the team directory: its settings and key, the load, sync and
// revoke of the working copy (one at a time on a worker), the records last read, and the
// suggestions for a meeting's unnamed voices with their acceptance and refusal. Main thread only,
// except `withoutDismissed` and `dismiss`. Nothing contacts the repository unless asked.
class SharedDirectoryService : public QObject {
    Q_OBJECT

public:
    struct Status {
        struct NotConfigured {
            QString reason;
            bool operator==(const NotConfigured &) const = default;
        };
        struct Failed {
            QString message;
            bool operator==(const Failed &) const = default;
        };
        struct Synced {
            qsizetype records = 0;
            bool sent = false;
            bool operator==(const Synced &) const = default;
        };
        struct Idle {
            bool operator==(const Idle &) const = default;
        };
        struct Syncing {
            bool operator==(const Syncing &) const = default;
        };
        std::variant<NotConfigured, Failed, Synced, Idle, Syncing> value = Idle{};
        bool operator==(const Status &) const = default;
    };

    explicit SharedDirectoryService(ModelContext &context, QObject *parent = nullptr);
    ~SharedDirectoryService() override;

    // The application's one service, over the main context of the application state, made on first
    // use on the main thread and never released; an accepted name takes a store snapshot first.
    static SharedDirectoryService &shared();

    const QStringList &awaitingConsent() const { return m_awaitingConsent; }
    const Status &status() const { return m_status; }
    const QList<SharedDirectory::ResolvedRecord> &records() const { return m_records; }
    const QStringList &unreadable() const { return m_unreadable; }
    bool loadedFromDisk() const { return m_loadedFromDisk; }

    QCoro::Task<> loadFromDisk();
    QCoro::Task<> sync();
    QCoro::Task<> revoke();

    void setRepoURL(const QString &address);
    void setOptOut(bool optOut, const Speaker &speaker);
    QList<SharedSuggestions::Suggestion> suggestions(const Meeting &meeting) const;
    std::optional<Speaker> accept(const SharedSuggestions::Suggestion &suggestion, const std::optional<QString> &name,
                                  ModelContext &context);
    static void dismiss(const SharedSuggestions::Suggestion &suggestion);
    static QList<SharedSuggestions::Suggestion> withoutDismissed(const QList<SharedSuggestions::Suggestion> &suggestions);
    QList<SharedDirectoryStore::PublishableSpeaker> publishableSpeakers() const;
    QStringList pendingPublishNames() const;

    // Runs before an accepted name changes the archive (the application takes a store snapshot).
    std::function<void()> snapshot;

Q_SIGNALS:
    // After every change of a published field, of the address or of the opt-out list.
    void changed();

private:
    SharedDirectoryExchange::Tools tools(const QString &teamKey) const;
    void setStatus(Status status);

    ModelContext &m_context;
    Actor m_worker;
    QStringList m_awaitingConsent;
    Status m_status;
    QList<SharedDirectory::ResolvedRecord> m_records;
    QStringList m_unreadable;
    bool m_loadedFromDisk = false;
};

} // namespace sayloom
