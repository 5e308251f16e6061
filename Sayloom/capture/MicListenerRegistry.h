#pragma once

#include "capture/SystemCaptureScope.h"
#include "foundation/Date.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace sayloom {

// One remembered user of the microphone.
struct MicListener {
    QString key;         // a program identity, or "pid:<n>" for a process without one
    QString name;
    QStringList tokens;  // raw holder keys it was seen under, oldest first, at most 12
    Date firstSeen;      // whole minutes
    Date lastSeen;
    bool isStable = false;
    bool operator==(const MicListener &) const = default;
};

// Pure functions over the list of microphone users.
namespace MicListenerCatalog {

struct Resolution {
    QString key;
    QString name;
    bool isStable = false;
    bool operator==(const Resolution &) const = default;
};

constexpr int kMaxTokens = 12;
constexpr int kMaxListeners = 100;

QString fallbackName(const QString &rawKey);
std::optional<QString> keyForToken(const QString &rawKey, const std::vector<MicListener> &listeners);
std::vector<MicListener> merge(const std::vector<MicListener> &current, const std::set<QString> &holders,
                               const std::map<QString, Resolution> &resolutions, Date now);

// The stored form: compact JSON, times as seconds since 2001-01-01 UTC; all six members required.
QByteArray encode(const std::vector<MicListener> &listeners);
std::optional<std::vector<MicListener>> decode(const QByteArray &data);

} // namespace MicListenerCatalog

// Where the registry keeps its two settings; the application's settings store implements it.
class MicListenerStore {
public:
    virtual ~MicListenerStore() = default;
    virtual std::optional<QByteArray> data(const QString &key) const = 0;
    virtual void setData(const QString &key, const QByteArray &value) = 0;
    virtual std::optional<QStringList> stringList(const QString &key) const = 0;
    virtual void setStringList(const QString &key, const QStringList &value) = 0;
};

class SettingsStore;

// The application's settings store as the registry's store.
class SettingsMicListenerStore : public MicListenerStore {
public:
    explicit SettingsMicListenerStore(SettingsStore &store) : m_store(store) {}
    std::optional<QByteArray> data(const QString &key) const override;
    void setData(const QString &key, const QByteArray &value) override;
    std::optional<QStringList> stringList(const QString &key) const override;
    void setStringList(const QString &key, const QStringList &value) override;

private:
    SettingsStore &m_store;
};

class InMemoryMicListenerStore : public MicListenerStore {
public:
    std::optional<QByteArray> data(const QString &key) const override;
    void setData(const QString &key, const QByteArray &value) override;
    std::optional<QStringList> stringList(const QString &key) const override;
    void setStringList(const QString &key, const QStringList &value) override;
    int writes = 0;

private:
    std::map<QString, QByteArray> m_data;
    std::map<QString, QStringList> m_lists;
};

// The remembered microphone users and the user's exclusions ("Не считать звонком"). Main thread.
class MicListenerRegistry : public QObject {
    Q_OBJECT
public:
    static const QString &listenersKey;   // "sayloom.recording.micListeners"
    static const QString &ignoredKey;     // "sayloom.recording.ignoredMicApps"
    static inline const QString exclusionsChangedNotification = QStringLiteral("sayloom.micListeners.exclusionsChanged");

    MicListenerRegistry(std::shared_ptr<MicListenerStore> store, CallAppResolver resolve, QObject *parent = nullptr);

    // The process-wide registry over the application's settings store, created on first use on
    // the main thread; it resolves holder keys against the sound server's recording streams.
    static MicListenerRegistry &shared();

    const std::vector<MicListener> &listeners() const { return m_listeners; }
    const std::set<QString> &ignoredKeys() const { return m_ignored; }

    std::map<QString, MicListenerCatalog::Resolution> resolve(const std::set<QString> &rawKeys);
    void noteHolders(const std::set<QString> &holders);
    std::set<QString> removingIgnored(const std::set<QString> &rawKeys);
    void setIgnored(const QString &key, bool ignored);
    void clear();

    // The resolver the registry uses (the call detection's current view of the processes).
    void setResolver(CallAppResolver resolve) { m_resolve = std::move(resolve); }
    size_t cacheSize() const { return m_cache.size(); }

Q_SIGNALS:
    void listenersChanged();
    void exclusionsChanged();

private:
    MicListenerCatalog::Resolution resolveOne(const QString &rawKey) const;
    void writeIgnored();

    std::shared_ptr<MicListenerStore> m_store;
    CallAppResolver m_resolve;
    std::vector<MicListener> m_listeners;
    std::set<QString> m_ignored;
    std::map<QString, MicListenerCatalog::Resolution> m_cache;
};

} // namespace sayloom
