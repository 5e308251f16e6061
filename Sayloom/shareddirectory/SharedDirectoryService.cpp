#include "SharedDirectoryService.h"

#include "appstate/AppState.h"
#include "foundation/UnicodeText.h"
#include "foundation/UuidText.h"
#include "records/Meeting.h"
#include "records/Speaker.h"
#include "settings/AppSettings.h"
#include "settings/SettingsStore.h"
#include "shareddirectory/DirectoryCrypto.h"
#include "shareddirectory/SharedDirectorySettings.h"
#include "storage/PersistenceController.h"

#include <QDateTime>
#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace sayloom {
namespace {

namespace Settings = SharedDirectorySettings;

QStringList sortedUnique(const QSet<QString> &set)
{
    QStringList list(set.cbegin(), set.cend());
    std::sort(list.begin(), list.end());
    return list;
}

QString dismissedKey(const SharedSuggestions::Suggestion &suggestion)
{
    return uuidText(suggestion.speakerID) + u'|' + uuidText(suggestion.recordID);
}

QStringList sortedNames(const QList<SharedDirectoryStore::PublishableSpeaker> &people)
{
    QStringList names;
    for (const auto &person : people)
        names.append(person.name);
    std::sort(names.begin(), names.end(), plainStringLess);
    return names;
}

} // namespace

SharedDirectoryService::SharedDirectoryService(ModelContext &context, QObject *parent)
    : QObject(parent), m_context(context), m_worker(u"shared-directory"_s)
{
}

SharedDirectoryService &SharedDirectoryService::shared()
{
    static SharedDirectoryService *const service = [] {
        auto *created = new SharedDirectoryService(AppState::shared().mainContext());
        created->snapshot = [] { PersistenceController::shared().snapshotNow(); };
        return created;
    }();
    return *service;
}

// The worker's jobs hold copies of what they need, never members of the service.
SharedDirectoryService::~SharedDirectoryService() = default;

void SharedDirectoryService::setStatus(Status status)
{
    m_status = std::move(status);
    Q_EMIT changed();
}

SharedDirectoryExchange::Tools SharedDirectoryService::tools(const QString &teamKey) const
{
    return SharedDirectoryExchange::Tools::make(Settings::repoURL(), teamKey, Settings::contributorID(),
                                                Settings::workingCopyFolder());
}

QCoro::Task<> SharedDirectoryService::loadFromDisk()
{
    if (!Settings::enabled() || m_loadedFromDisk)
        co_return;
    const std::optional<QString> key = Settings::teamKey();
    if (!key)
        co_return;
    m_loadedFromDisk = true;
    const SharedDirectoryRepo repo{Settings::workingCopyFolder(), *key, Settings::contributorID()};
    std::optional<SharedDirectoryExchange::Outcome> outcome;
    try {
        // Named: a temporary argument of an awaited call is destroyed twice by g++ 12.
        auto job = [repo] { return SharedDirectoryExchange::read(repo); };
        outcome = co_await m_worker.run(job);
    } catch (const std::exception &) {
        co_return; // a failed load is silent
    }
    m_records = outcome->records;
    m_unreadable = outcome->unreadable;
    Q_EMIT changed();
}

QCoro::Task<> SharedDirectoryService::sync()
{
    if (!Settings::enabled())
        co_return;
    if (Settings::repoURL().isEmpty()) {
        setStatus({Status::NotConfigured{u"Не указан адрес репозитория."_s}});
        co_return;
    }
    const std::optional<QString> key = Settings::teamKey();
    if (!key) {
        setStatus({Status::NotConfigured{u"Не задан ключ команды."_s}});
        co_return;
    }
    if (!DirectoryCrypto::isAcceptableTeamKey(*key)) {
        setStatus({Status::NotConfigured{DirectoryCrypto::teamKeyRefusal}});
        co_return;
    }
    setStatus({Status::Syncing{}});
    const SharedDirectoryExchange::Tools exchange = tools(*key);
    const bool publishing = Settings::autoPublish();
    const QList<SharedDirectoryStore::PublishableSpeaker> publishable = publishing ? publishableSpeakers()
                                                                                   : QList<SharedDirectoryStore::PublishableSpeaker>();
    const QList<SharedDirectoryStore::PublishableSpeaker> people =
        publishing && Settings::publishConsent() ? publishable : QList<SharedDirectoryStore::PublishableSpeaker>();
    m_awaitingConsent = publishing && !Settings::publishConsent() ? sortedNames(publishable) : QStringList();
    Q_EMIT changed();
    const Date now = Date::now();
    try {
        auto job = [exchange, people, now] { return SharedDirectoryExchange::sync(exchange, people, now); };
        const SharedDirectoryExchange::Outcome outcome = co_await m_worker.run(job);
        m_records = outcome.records;
        m_unreadable = outcome.unreadable;
        m_loadedFromDisk = true;
        Settings::setLastSync(QDateTime::currentDateTimeUtc());
        setStatus({Status::Synced{outcome.records.size(), outcome.sent}});
    } catch (const std::exception &) {
        setStatus({Status::Failed{describeException(std::current_exception())}});
    }
}

QCoro::Task<> SharedDirectoryService::revoke()
{
    const std::optional<QString> key = Settings::teamKey();
    if (!key || Settings::repoURL().isEmpty())
        co_return;
    const SharedDirectoryExchange::Tools exchange = tools(*key);
    setStatus({Status::Syncing{}});
    try {
        auto job = [exchange] { SharedDirectoryExchange::revoke(exchange); };
        co_await m_worker.run(job);
        // Revoking withdraws the consent too: a later sync does not publish again unasked.
        Settings::setPublishConsent(false);
        m_records.clear();
        setStatus({Status::Synced{0, true}});
    } catch (const std::exception &) {
        setStatus({Status::Failed{describeException(std::current_exception())}});
    }
}

void SharedDirectoryService::setRepoURL(const QString &address)
{
    AppSettings::store().setString(Settings::repoURLKey, address.trimmed());
    Q_EMIT changed();
}

void SharedDirectoryService::setOptOut(bool optOut, const Speaker &speaker)
{
    const QStringList stored = Settings::optOut();
    QSet<QString> set(stored.cbegin(), stored.cend());
    if (optOut)
        set.insert(uuidText(speaker.id()));
    else
        set.remove(uuidText(speaker.id()));
    AppSettings::store().setStringList(Settings::optOutKey, sortedUnique(set));
    Q_EMIT changed();
}

QList<SharedSuggestions::Suggestion> SharedDirectoryService::suggestions(const Meeting &meeting) const
{
    if (!Settings::enabled() || m_records.isEmpty())
        return {};
    return withoutDismissed(SharedSuggestions::match(SharedSuggestions::queries(meeting), m_records,
                                                     SharedSuggestions::threshold, SharedSuggestions::margin));
}

std::optional<Speaker> SharedDirectoryService::accept(const SharedSuggestions::Suggestion &suggestion,
                                                      const std::optional<QString> &name, ModelContext &context)
{
    return SharedDirectoryExchange::accept(suggestion, name, m_records, context, snapshot);
}

void SharedDirectoryService::dismiss(const SharedSuggestions::Suggestion &suggestion)
{
    const QStringList stored = AppSettings::store().stringList(Settings::dismissedKey).value_or(QStringList());
    QSet<QString> set(stored.cbegin(), stored.cend());
    set.insert(dismissedKey(suggestion));
    AppSettings::store().setStringList(Settings::dismissedKey, sortedUnique(set));
}

QList<SharedSuggestions::Suggestion>
SharedDirectoryService::withoutDismissed(const QList<SharedSuggestions::Suggestion> &suggestions)
{
    const QStringList stored = AppSettings::store().stringList(Settings::dismissedKey).value_or(QStringList());
    if (stored.isEmpty())
        return suggestions;
    const QSet<QString> declined(stored.cbegin(), stored.cend());
    QList<SharedSuggestions::Suggestion> kept;
    for (const auto &suggestion : suggestions) {
        if (!declined.contains(dismissedKey(suggestion)))
            kept.append(suggestion);
    }
    return kept;
}

QList<SharedDirectoryStore::PublishableSpeaker> SharedDirectoryService::publishableSpeakers() const
{
    return SharedDirectoryStore::publishableSpeakers(m_context, Settings::optOut());
}

QStringList SharedDirectoryService::pendingPublishNames() const
{
    if (!Settings::enabled() || !Settings::autoPublish())
        return {};
    return sortedNames(publishableSpeakers());
}

} // namespace sayloom
