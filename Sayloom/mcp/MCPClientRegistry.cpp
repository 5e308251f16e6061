#include "mcp/MCPClientRegistry.h"

#include "mcp/MCPLog.h"
#include "settings/AppSettings.h"
#include "settings/SettingsStore.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

namespace sayloom {
namespace {

using Json = nlohmann::json;

// Seconds between 1970-01-01 and 2001-01-01, the reference date of the stored dates.
constexpr double referenceDateOffset = 978307200.0;
constexpr double connectionRefreshSeconds = 60.0;

const QString clientsPlace = u"«Настройки → Доступ извне (MCP) → Клиенты»"_s;

std::optional<double> number(const Json &value, const char *key)
{
    const auto member = value.find(key);
    if (member == value.end() || !member->is_number())
        return std::nullopt;
    return member->get<double>();
}

} // namespace

Json MCPClientRecord::toJSON() const
{
    Json value{{"identity", identity.toJSON()},
               {"decision", decision == Decision::allowed ? "allowed" : "denied"},
               {"decidedAt", decidedAt.secondsSince1970() - referenceDateOffset}};
    if (lastConnectedAt)
        value["lastConnectedAt"] = lastConnectedAt->secondsSince1970() - referenceDateOffset;
    if (declaredName)
        value["declaredName"] = declaredName->toStdString();
    return value;
}

std::optional<MCPClientRecord> MCPClientRecord::fromJSON(const Json &value)
{
    if (!value.is_object())
        return std::nullopt;
    const auto identity = value.contains("identity") ? MCPClientIdentity::fromJSON(value["identity"]) : std::nullopt;
    const auto decision = value.find("decision");
    const std::optional<double> decidedAt = number(value, "decidedAt");
    if (!identity || decision == value.end() || !decision->is_string() || !decidedAt)
        return std::nullopt;
    MCPClientRecord record;
    record.identity = *identity;
    if (decision->get<std::string>() == "allowed")
        record.decision = Decision::allowed;
    else if (decision->get<std::string>() == "denied")
        record.decision = Decision::denied;
    else
        return std::nullopt;
    record.decidedAt = Date(*decidedAt + referenceDateOffset);
    if (value.contains("lastConnectedAt")) {
        const std::optional<double> last = number(value, "lastConnectedAt");
        if (!last)
            return std::nullopt;
        record.lastConnectedAt = Date(*last + referenceDateOffset);
    }
    if (value.contains("declaredName")) {
        if (!value["declaredName"].is_string())
            return std::nullopt;
        record.declaredName = QString::fromStdString(value["declaredName"].get<std::string>());
    }
    return record;
}

MCPClientRegistry::MCPClientRegistry(SettingsStore &defaults, QObject *parent) : QObject(parent), m_defaults(defaults)
{
    const std::optional<QByteArray> stored = m_defaults.data(AppSettings::mcpServerClientsKey);
    if (!stored)
        return;
    const Json array = Json::parse(stored->toStdString(), nullptr, false);
    if (array.is_discarded() || !array.is_array())
        return;
    for (const Json &element : array) {
        if (const std::optional<MCPClientRecord> record = MCPClientRecord::fromJSON(element))
            m_records.insert(record->identity.key, *record);
    }
}

MCPClientRegistry &MCPClientRegistry::shared()
{
    static MCPClientRegistry *registry = [] {
        auto *created = new MCPClientRegistry(AppSettings::store());
        if (QCoreApplication *application = QCoreApplication::instance())
            created->moveToThread(application->thread());
        return created;
    }();
    return *registry;
}

MCPClientRegistry::Access MCPClientRegistry::access(const MCPClientIdentity &identity, Date now)
{
    std::unique_lock guard(m_lock);
    const auto found = m_records.find(identity.key);
    if (found != m_records.end()) {
        MCPClientRecord &record = *found;
        record.identity = identity;
        bool touched = false;
        if (!record.lastConnectedAt || now.secondsSince1970() - record.lastConnectedAt->secondsSince1970() >= connectionRefreshSeconds) {
            record.lastConnectedAt = now;
            touched = true;
        }
        const Access answer = record.decision == MCPClientRecord::Decision::denied
                                  ? Access{Access::Kind::denied, identity}
                                  : Access{Access::Kind::allowed, std::nullopt};
        if (touched) {
            const qint64 generation = ++m_generation;
            QList<MCPClientRecord> copy = m_records.values();
            guard.unlock();
            persist(generation, std::move(copy));
            postChange();
        }
        return answer;
    }
    bool appended = false;
    if (std::none_of(m_pendingQueue.cbegin(), m_pendingQueue.cend(),
                     [&](const MCPClientIdentity &waiting) { return waiting.key == identity.key; })) {
        m_pendingQueue.append(identity);
        appended = true;
    }
    guard.unlock();
    if (appended)
        postChange();
    return {Access::Kind::pending, identity};
}

MCPClientRegistry::Access MCPClientRegistry::currentAccess(const MCPClientIdentity &identity)
{
    std::unique_lock guard(m_lock);
    const auto found = m_records.constFind(identity.key);
    if (found != m_records.cend()) {
        if (found->decision == MCPClientRecord::Decision::denied)
            return {Access::Kind::denied, identity};
        return {Access::Kind::allowed, std::nullopt};
    }
    bool appended = false;
    if (std::none_of(m_pendingQueue.cbegin(), m_pendingQueue.cend(),
                     [&](const MCPClientIdentity &waiting) { return waiting.key == identity.key; })) {
        m_pendingQueue.append(identity);
        appended = true;
    }
    guard.unlock();
    if (appended)
        postChange();
    return {Access::Kind::pending, identity};
}

bool MCPClientRegistry::isUndecided(const QString &key) const
{
    std::lock_guard guard(m_lock);
    return !m_records.contains(key);
}

void MCPClientRegistry::noteDeclaredName(const QString &name, const QString &key)
{
    std::unique_lock guard(m_lock);
    const auto known = m_declaredNames.constFind(key);
    if (known != m_declaredNames.cend() && *known == name)
        return;
    m_declaredNames.insert(key, name);
    const auto record = m_records.find(key);
    if (record == m_records.end()) {
        guard.unlock();
        postChange();
        return;
    }
    record->declaredName = name;
    const qint64 generation = ++m_generation;
    QList<MCPClientRecord> copy = m_records.values();
    guard.unlock();
    persist(generation, std::move(copy));
    postChange();
}

std::optional<QString> MCPClientRegistry::declaredName(const QString &key) const
{
    std::lock_guard guard(m_lock);
    if (const auto named = m_declaredNames.constFind(key); named != m_declaredNames.cend())
        return *named;
    if (const auto record = m_records.constFind(key); record != m_records.cend())
        return record->declaredName;
    return std::nullopt;
}

void MCPClientRegistry::decide(const MCPClientIdentity &identity, bool allowed, Date date)
{
    std::unique_lock guard(m_lock);
    const std::optional<MCPClientRecord> old = m_records.contains(identity.key)
                                                   ? std::optional(m_records.value(identity.key))
                                                   : std::nullopt;
    MCPClientRecord record;
    record.identity = identity;
    record.decision = allowed ? MCPClientRecord::Decision::allowed : MCPClientRecord::Decision::denied;
    record.decidedAt = date;
    record.lastConnectedAt = old && old->lastConnectedAt ? old->lastConnectedAt : std::optional(date);
    if (const auto named = m_declaredNames.constFind(identity.key); named != m_declaredNames.cend())
        record.declaredName = *named;
    else if (old)
        record.declaredName = old->declaredName;
    m_records.insert(identity.key, record);
    m_pendingQueue.removeIf([&](const MCPClientIdentity &waiting) { return waiting.key == identity.key; });
    const qint64 generation = ++m_generation;
    QList<MCPClientRecord> copy = m_records.values();
    guard.unlock();
    persist(generation, std::move(copy));
    MCPLog::append(u"КЛИЕНТ "_s + (allowed ? u"РАЗРЕШЁН"_s : u"ОТКЛОНЁН"_s) + u": "_s + identity.displayName + u" ["_s
                   + identity.key + u']');
    postChange();
}

void MCPClientRegistry::forget(const QString &key)
{
    std::unique_lock guard(m_lock);
    const std::optional<MCPClientRecord> removed = m_records.contains(key) ? std::optional(m_records.take(key)) : std::nullopt;
    const qint64 generation = ++m_generation;
    QList<MCPClientRecord> copy = m_records.values();
    guard.unlock();
    persist(generation, std::move(copy));
    if (removed)
        MCPLog::append(u"КЛИЕНТ ЗАБЫТ: "_s + removed->identity.displayName + u" ["_s + key + u']');
    postChange();
}

void MCPClientRegistry::clearPending()
{
    std::unique_lock guard(m_lock);
    const bool hadWaiting = !m_pendingQueue.isEmpty();
    m_pendingQueue.clear();
    m_declaredNames.clear();
    guard.unlock();
    if (hadWaiting)
        postChange();
}

QList<MCPClientRecord> MCPClientRegistry::records() const
{
    std::lock_guard guard(m_lock);
    return m_records.values();
}

QList<MCPClientIdentity> MCPClientRegistry::pendingQueue() const
{
    std::lock_guard guard(m_lock);
    return m_pendingQueue;
}

void MCPClientRegistry::persist(qint64 generation, QList<MCPClientRecord> records)
{
    for (;;) {
        Json array = Json::array();
        for (const MCPClientRecord &record : records)
            array.push_back(record.toJSON());
        if (const std::optional<QString> text = MCPServer::compactText(array))
            m_defaults.setData(AppSettings::mcpServerClientsKey, text->toUtf8());
        std::lock_guard guard(m_lock);
        if (generation >= m_generation)
            return;
        generation = m_generation;
        records = m_records.values();
    }
}

void MCPClientRegistry::postChange()
{
    QMetaObject::invokeMethod(this, [this] { Q_EMIT clientsDidChange(); }, Qt::QueuedConnection);
}

std::optional<MCPServer::Refusal> MCPClientRegistry::gate(const std::optional<MCPPeerVerdict> &verdict, bool approvalRequired,
                                                          const std::function<Access(const MCPClientIdentity &)> &waitForAccess)
{
    if (!verdict)
        return MCPServer::Refusal{-32002, u"Sayloom ещё не определил, какая программа подключилась; повторите запрос"_s};
    if (const auto *notBridge = std::get_if<MCPPeerVerdict::NotBridge>(&verdict->value))
        return MCPServer::Refusal{-32002, u"доступ закрыт: "_s + notBridge->reason
                                              + u". Подключайте клиента через мост — исполняемый файл Sayloom с аргументом --mcp-server"_s};
    if (!approvalRequired)
        return std::nullopt;
    if (const auto *unidentified = std::get_if<MCPPeerVerdict::Unidentified>(&verdict->value))
        return MCPServer::Refusal{-32002, u"доступ закрыт: "_s + unidentified->reason};
    const MCPClientIdentity &identity = std::get<MCPPeerVerdict::Client>(verdict->value).identity;
    const Access access = waitForAccess(identity);
    switch (access.kind) {
    case Access::Kind::allowed:
        return std::nullopt;
    case Access::Kind::denied:
        return MCPServer::Refusal{-32002, u"доступ для «"_s + identity.displayName + u"» отклонён в Sayloom; разрешить можно в разделе "_s
                                              + clientsPlace};
    case Access::Kind::pending:
        break;
    }
    return MCPServer::Refusal{-32001, u"Sayloom ждёт разрешения: пользователь ещё не ответил на вопрос о «"_s + identity.displayName
                                          + u"» в окне Sayloom (или в разделе "_s + clientsPlace
                                          + u"), поэтому ничего не прочитано. Попросите его ответить и повторите запрос"_s};
}

} // namespace sayloom
