#include "capture/MicListenerRegistry.h"

#include "capture/MicrophoneUsers.h"

#include "settings/AppSettings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace sayloom {

namespace {
constexpr double kSince2001 = 978307200.0;
bool isPidKey(const QString &key) { return key.startsWith(QLatin1String("pid:")); }
} // namespace

namespace MicListenerCatalog {

QString fallbackName(const QString &rawKey)
{
    if (rawKey.startsWith(QLatin1String("com.apple.WebKit")))
        return QStringLiteral("Звонок в браузере");
    if (isPidKey(rawKey))
        return QStringLiteral("Процесс без bundle id (") + rawKey.mid(4) + QLatin1Char(')');
    return QString();
}

std::optional<QString> keyForToken(const QString &rawKey, const std::vector<MicListener> &listeners)
{
    for (const MicListener &listener : listeners)
        if (listener.tokens.contains(rawKey))
            return listener.key;
    return std::nullopt;
}

namespace {
void addToken(MicListener &listener, const QString &rawKey)
{
    if (listener.isStable && isPidKey(rawKey))
        return;
    if (listener.tokens.contains(rawKey))
        return;
    listener.tokens.append(rawKey);
    while (listener.tokens.size() > kMaxTokens)
        listener.tokens.removeFirst();
}
} // namespace

std::vector<MicListener> merge(const std::vector<MicListener> &current, const std::set<QString> &holders,
                               const std::map<QString, Resolution> &resolutions, Date now)
{
    std::map<QString, MicListener> working;
    for (const MicListener &listener : current)
        working[listener.key] = listener;
    for (const QString &raw : holders) {   // std::set: ascending
        Resolution resolution;
        if (auto found = resolutions.find(raw); found != resolutions.end())
            resolution = found->second;
        else
            resolution = {raw, fallbackName(raw), !isPidKey(raw)};
        const QString &key = resolution.key;
        if (key != raw) {
            if (auto old = working.find(raw); old != working.end()) {
                const MicListener oldEntry = old->second;
                working.erase(old);
                MicListener entry;
                if (auto existing = working.find(key); existing != working.end()) {
                    entry = existing->second;
                } else {
                    entry.key = key;
                    entry.name = resolution.name;
                    entry.isStable = resolution.isStable;
                    entry.firstSeen = oldEntry.firstSeen;
                    entry.lastSeen = oldEntry.lastSeen;
                }
                entry.firstSeen = std::min(entry.firstSeen, oldEntry.firstSeen);
                entry.lastSeen = std::max(entry.lastSeen, oldEntry.lastSeen);
                for (const QString &token : oldEntry.tokens)
                    addToken(entry, token);
                working[key] = entry;
            }
        }
        if (auto existing = working.find(key); existing != working.end()) {
            MicListener &entry = existing->second;
            entry.lastSeen = now;
            if (!resolution.name.isEmpty())
                entry.name = resolution.name;
            entry.isStable = resolution.isStable;
            addToken(entry, raw);
        } else {
            MicListener entry;
            entry.key = key;
            entry.name = resolution.name.isEmpty() ? fallbackName(raw) : resolution.name;
            entry.firstSeen = now;
            entry.lastSeen = now;
            entry.isStable = resolution.isStable;
            addToken(entry, raw);
            working[key] = entry;
        }
    }
    std::vector<MicListener> sorted;
    for (auto &[key, listener] : working)
        sorted.push_back(listener);
    std::stable_sort(sorted.begin(), sorted.end(), [](const MicListener &a, const MicListener &b) {
        if (a.lastSeen != b.lastSeen)
            return a.lastSeen > b.lastSeen;
        return a.key < b.key;
    });
    while (int(sorted.size()) > kMaxListeners) {
        auto unstable = std::find_if(sorted.rbegin(), sorted.rend(), [](const MicListener &l) { return !l.isStable; });
        if (unstable == sorted.rend()) {
            sorted.resize(size_t(kMaxListeners));
            break;
        }
        sorted.erase(std::next(unstable).base());
    }
    return sorted;
}

QByteArray encode(const std::vector<MicListener> &listeners)
{
    QJsonArray array;
    for (const MicListener &listener : listeners) {
        QJsonObject object;
        object.insert(QStringLiteral("key"), listener.key);
        object.insert(QStringLiteral("name"), listener.name);
        object.insert(QStringLiteral("tokens"), QJsonArray::fromStringList(listener.tokens));
        object.insert(QStringLiteral("firstSeen"), listener.firstSeen.secondsSince1970() - kSince2001);
        object.insert(QStringLiteral("lastSeen"), listener.lastSeen.secondsSince1970() - kSince2001);
        object.insert(QStringLiteral("isStable"), listener.isStable);
        array.append(object);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<std::vector<MicListener>> decode(const QByteArray &data)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    std::vector<MicListener> listeners;
    for (const QJsonValue &value : document.array()) {
        if (!value.isObject())
            return std::nullopt;
        const QJsonObject object = value.toObject();
        const QJsonValue key = object.value(QStringLiteral("key")), name = object.value(QStringLiteral("name")),
                         tokens = object.value(QStringLiteral("tokens")), first = object.value(QStringLiteral("firstSeen")),
                         last = object.value(QStringLiteral("lastSeen")), stable = object.value(QStringLiteral("isStable"));
        if (!key.isString() || !name.isString() || !tokens.isArray() || !first.isDouble() || !last.isDouble() || !stable.isBool())
            return std::nullopt;
        MicListener listener;
        listener.key = key.toString();
        listener.name = name.toString();
        for (const QJsonValue &token : tokens.toArray()) {
            if (!token.isString())
                return std::nullopt;
            listener.tokens.append(token.toString());
        }
        listener.firstSeen = Date(first.toDouble() + kSince2001);
        listener.lastSeen = Date(last.toDouble() + kSince2001);
        listener.isStable = stable.toBool();
        listeners.push_back(listener);
    }
    return listeners;
}

} // namespace MicListenerCatalog

const QString &MicListenerRegistry::listenersKey = AppSettings::micListenersKey;
const QString &MicListenerRegistry::ignoredKey = AppSettings::ignoredMicAppsKey;

MicListenerRegistry &MicListenerRegistry::shared()
{
    static MicListenerRegistry *registry =
        new MicListenerRegistry(std::make_shared<SettingsMicListenerStore>(AppSettings::store()), MicrophoneUsers::liveResolver());
    return *registry;
}

std::optional<QByteArray> SettingsMicListenerStore::data(const QString &key) const { return m_store.data(key); }
void SettingsMicListenerStore::setData(const QString &key, const QByteArray &value) { m_store.setData(key, value); }
std::optional<QStringList> SettingsMicListenerStore::stringList(const QString &key) const { return m_store.stringList(key); }
void SettingsMicListenerStore::setStringList(const QString &key, const QStringList &value) { m_store.setStringList(key, value); }

std::optional<QByteArray> InMemoryMicListenerStore::data(const QString &key) const
{
    auto found = m_data.find(key);
    return found == m_data.end() ? std::nullopt : std::optional<QByteArray>(found->second);
}
void InMemoryMicListenerStore::setData(const QString &key, const QByteArray &value)
{
    m_data[key] = value;
    ++writes;
}
std::optional<QStringList> InMemoryMicListenerStore::stringList(const QString &key) const
{
    auto found = m_lists.find(key);
    return found == m_lists.end() ? std::nullopt : std::optional<QStringList>(found->second);
}
void InMemoryMicListenerStore::setStringList(const QString &key, const QStringList &value)
{
    m_lists[key] = value;
    ++writes;
}

MicListenerRegistry::MicListenerRegistry(std::shared_ptr<MicListenerStore> store, CallAppResolver resolve, QObject *parent)
    : QObject(parent), m_store(std::move(store)), m_resolve(std::move(resolve))
{
    if (const std::optional<QByteArray> data = m_store->data(listenersKey)) {
        if (auto decoded = MicListenerCatalog::decode(*data))
            m_listeners = std::move(*decoded);
    }
    if (const std::optional<QStringList> ignored = m_store->stringList(ignoredKey))
        m_ignored = std::set<QString>(ignored->begin(), ignored->end());
}

MicListenerCatalog::Resolution MicListenerRegistry::resolveOne(const QString &rawKey) const
{
    if (m_resolve) {
        if (const std::optional<CallApp> app = m_resolve(rawKey)) {
            if (app->bundleID && !app->bundleID->isEmpty())
                return {*app->bundleID, app->name, true};
            return {rawKey, app->name, !isPidKey(rawKey)};
        }
    }
    if (const std::optional<QString> key = MicListenerCatalog::keyForToken(rawKey, m_listeners); key && *key != rawKey) {
        QString name;
        for (const MicListener &listener : m_listeners)
            if (listener.key == *key)
                name = listener.name;
        return {*key, name, true};
    }
    return {rawKey, MicListenerCatalog::fallbackName(rawKey), !isPidKey(rawKey)};
}

std::map<QString, MicListenerCatalog::Resolution> MicListenerRegistry::resolve(const std::set<QString> &rawKeys)
{
    std::map<QString, MicListenerCatalog::Resolution> result;
    for (const QString &raw : rawKeys) {
        if (auto cached = m_cache.find(raw); cached != m_cache.end()) {
            result[raw] = cached->second;
            continue;
        }
        const MicListenerCatalog::Resolution resolution = resolveOne(raw);
        if (resolution.isStable && !resolution.name.isEmpty() && !isPidKey(raw))
            m_cache[raw] = resolution;
        result[raw] = resolution;
    }
    return result;
}

void MicListenerRegistry::writeIgnored()
{
    QStringList sorted(m_ignored.begin(), m_ignored.end());
    sorted.sort();
    m_store->setStringList(ignoredKey, sorted);
}

void MicListenerRegistry::noteHolders(const std::set<QString> &holders)
{
    if (holders.empty())
        return;
    const auto resolutions = resolve(holders);
    for (const auto &[raw, resolution] : resolutions) {
        if (resolution.key != raw && !m_ignored.empty() && m_ignored.contains(raw)) {
            m_ignored.erase(raw);
            m_ignored.insert(resolution.key);
            writeIgnored();
        }
    }
    const double seconds = std::floor(Date::now().secondsSince1970() / 60.0) * 60.0;
    std::vector<MicListener> merged = MicListenerCatalog::merge(m_listeners, holders, resolutions, Date(seconds));
    if (merged == m_listeners)
        return;
    m_listeners = std::move(merged);
    m_store->setData(listenersKey, MicListenerCatalog::encode(m_listeners));
    Q_EMIT listenersChanged();
}

std::set<QString> MicListenerRegistry::removingIgnored(const std::set<QString> &rawKeys)
{
    if (m_ignored.empty() || rawKeys.empty())
        return rawKeys;
    const auto resolutions = resolve(rawKeys);
    std::set<QString> kept;
    for (const QString &raw : rawKeys) {
        auto found = resolutions.find(raw);
        const QString key = found != resolutions.end() ? found->second.key : raw;
        if (!m_ignored.contains(key) && !m_ignored.contains(raw))
            kept.insert(raw);
    }
    return kept;
}

void MicListenerRegistry::setIgnored(const QString &key, bool ignored)
{
    if (key.isEmpty() || m_ignored.contains(key) == ignored)
        return;
    if (ignored)
        m_ignored.insert(key);
    else
        m_ignored.erase(key);
    writeIgnored();
    Q_EMIT exclusionsChanged();
}

void MicListenerRegistry::clear()
{
    if (m_listeners.empty())
        return;
    m_listeners.clear();
    m_cache.clear();
    m_store->setData(listenersKey, MicListenerCatalog::encode(m_listeners));
    Q_EMIT listenersChanged();
}

} // namespace sayloom
