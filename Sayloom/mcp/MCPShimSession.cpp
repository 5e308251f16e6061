#include "mcp/MCPShimSession.h"

#include "mcp/MCPServer.h"
#include "settings/AppSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>

#include <cerrno>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace sayloom {

using Json = nlohmann::json;

namespace MCPShimEnvelope {

QList<Json> objects(const QString &line)
{
    QList<Json> found;
    if (!line.contains(u"\"id\""_s))
        return found;
    const std::optional<Json> value = MCPServer::parse(line);
    if (!value)
        return found;
    if (value->is_object()) {
        found.append(*value);
    } else if (value->is_array()) {
        for (const Json &element : *value) {
            if (element.is_object())
                found.append(element);
        }
    }
    return found;
}

namespace {

QString keyOf(const Json &id)
{
    if (id.is_string())
        return u"s:"_s + QString::fromStdString(id.get<std::string>());
    return u"n:"_s + QString::fromStdString(id.dump());
}

} // namespace

QList<Request> requests(const QString &line)
{
    QList<Request> found;
    for (const Json &object : objects(line)) {
        const auto method = object.find("method");
        if (method == object.end() || !method->is_string())
            continue;
        if (const std::optional<Json> id = MCPServer::requestID(object))
            found.append({keyOf(*id), *id});
    }
    return found;
}

QStringList responseKeys(const QString &line)
{
    QStringList keys;
    for (const Json &object : objects(line)) {
        if (object.contains("method") || (!object.contains("result") && !object.contains("error")))
            continue;
        if (const std::optional<Json> id = MCPServer::requestID(object))
            keys.append(keyOf(*id));
    }
    return keys;
}

QString errorReply(const Json &id, const QString &message)
{
    const Json reply{{"error", {{"code", -32000}, {"message", message.toStdString()}}}, {"id", id}, {"jsonrpc", "2.0"}};
    if (const std::optional<QString> text = MCPServer::compactText(reply))
        return *text;
    return QString::fromUtf8(R"({"error":{"code":-32000,"message":"Sayloom недоступен"},"id":null,"jsonrpc":"2.0"})");
}

QString unavailableMessage(const MCPBridge::BridgeError &error)
{
    return u"Sayloom недоступен: приложение не запущено или доступ извне выключен в его настройках («Настройки → Доступ "
           u"извне (MCP)»). Повторите запрос, когда Sayloom будет открыт. ("_s
           + error.message() + u')';
}

} // namespace MCPShimEnvelope

ExecutableStamp ExecutableStamp::of(const QString &path)
{
    ExecutableStamp stamp;
    struct stat info {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0)
        return stamp;
    stamp.path = path;
    stamp.device = info.st_dev;
    stamp.inode = info.st_ino;
    stamp.modified = info.st_mtim;
    return stamp;
}

ExecutableStamp ExecutableStamp::current()
{
    const QString appImage = qEnvironmentVariable("APPIMAGE");
    if (!appImage.isEmpty())
        return of(appImage);
    QString path = QFile::symLinkTarget(u"/proc/self/exe"_s);
    if (path.endsWith(u" (deleted)"_s))
        return {};
    return of(path);
}

bool ExecutableStamp::matchesDisk() const
{
    if (!path)
        return true;
    struct stat info {};
    if (::stat(QFile::encodeName(*path).constData(), &info) != 0)
        return false;
    return info.st_dev == device && info.st_ino == inode && info.st_mtim.tv_sec == modified.tv_sec
           && info.st_mtim.tv_nsec == modified.tv_nsec;
}

const QString MCPShimSession::refusalNote =
    u"Sayloom закрыл соединение, не ответив.\nЧаще всего это лимит одновременных подключений: закройте лишние "
    u"MCP-клиенты и попробуйте снова. Сколько подключено сейчас — в «Настройки → Доступ извне (MCP)», подробности — в "
    u"mcp.log рядом с базой Sayloom.\n"_s;

namespace {

const QString lostText = u"Sayloom разорвал соединение, не ответив (приложение закрылось или доступ извне выключили). "
                         u"Результат неизвестен: если запрос что-то менял, сначала проверьте, применилось ли это, и "
                         u"только потом повторяйте."_s;
const QString refusedText = u"Sayloom закрыл соединение, не ответив: заняты все места для подключений. Запрос не "
                            u"выполнялся — повторите его чуть позже; сколько клиентов подключено — в «Настройки → "
                            u"Доступ извне (MCP)»."_s;
const QString updatedText = u"Sayloom обновился: переподключите MCP-сервер sayloom в клиенте. Запрос не выполнялся."_s;

constexpr size_t readSize = 16384;
// Writes to the client or the application wait as long as the other side needs.
constexpr std::chrono::milliseconds patientWrite = std::chrono::hours(24);

void writeStandardError(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    try {
        MCPBridge::writeAll(2, bytes, std::chrono::seconds(5));
    } catch (const MCPBridge::BridgeError &) {
    }
}

} // namespace

struct MCPShimSession::State : std::enable_shared_from_this<State> {
    struct Link {
        enum class Kind { none, open, draining };
        Kind kind = Kind::none;
        int descriptor = -1;
        qint64 generation = 0;
    };
    struct Pending {
        Json id;
        int count = 0;
    };

    Options options;
    std::mutex lock;
    std::condition_variable changed;
    Link link;
    qint64 generation = 0;
    QHash<QString, Pending> outstanding;
    bool writing = false;
    int retiredFD = -1;
    std::chrono::steady_clock::time_point lastActivity = std::chrono::steady_clock::now();
    bool inputClosed = false;
    bool finished = false;
    std::mutex outputLock;

    void finish()
    {
        std::lock_guard guard(lock);
        finished = true;
        changed.notify_all();
    }

    // With `lock` held.
    void attach(int descriptor)
    {
        ++generation;
        link = {Link::Kind::open, descriptor, generation};
        lastActivity = std::chrono::steady_clock::now();
        std::thread([state = shared_from_this(), descriptor, current = generation] { state->readSocket(descriptor, current); })
            .detach();
    }

    bool writeOutput(const QString &line)
    {
        std::lock_guard guard(outputLock);
        try {
            MCPBridge::writeLine(options.output, line, patientWrite);
            return true;
        } catch (const MCPBridge::BridgeError &) {
            return false;
        }
    }

    void replyWithErrors(const QList<Json> &ids, const QString &text)
    {
        for (const Json &id : ids) {
            if (!writeOutput(MCPShimEnvelope::errorReply(id, text)))
                finish();
        }
    }

    void readInput()
    {
        MCPBridge::LineBuffer buffer;
        QByteArray chunk(qsizetype(readSize), Qt::Uninitialized);
        for (;;) {
            const ssize_t count = ::read(options.input, chunk.data(), readSize);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                break;
            for (const QString &line : buffer.append(QByteArray(chunk.constData(), count)))
                forward(line);
            if (buffer.overflowed())
                break;
        }
        std::lock_guard guard(lock);
        inputClosed = true;
        if (link.kind == Link::Kind::open)
            ::shutdown(link.descriptor, SHUT_WR);
        else if (link.kind == Link::Kind::none)
            finished = true;
        changed.notify_all();
    }

    void forward(const QString &line)
    {
        const QList<MCPShimEnvelope::Request> requests = MCPShimEnvelope::requests(line);
        std::unique_lock guard(lock);
        auto deadline = std::chrono::steady_clock::now() + options.drainWait;
        while (link.kind == Link::Kind::draining) {
            if (changed.wait_until(guard, deadline) == std::cv_status::timeout && link.kind == Link::Kind::draining) {
                ::shutdown(link.descriptor, SHUT_RDWR);
                deadline = std::chrono::steady_clock::now() + options.drainWait;
            }
        }
        if (link.kind == Link::Kind::none) {
            guard.unlock();
            if (requests.isEmpty())
                return;
            QList<Json> ids;
            for (const MCPShimEnvelope::Request &request : requests)
                ids.append(request.id);
            if (options.canReconnect && !options.canReconnect()) {
                replyWithErrors(ids, updatedText);
                finish();
                return;
            }
            int descriptor = -1;
            try {
                descriptor = options.connect();
            } catch (const MCPBridge::BridgeError &error) {
                replyWithErrors(ids, MCPShimEnvelope::unavailableMessage(error));
                return;
            }
            guard.lock();
            attach(descriptor);
        }
        for (const MCPShimEnvelope::Request &request : requests) {
            Pending &pending = outstanding[request.key];
            if (pending.count == 0)
                pending.id = request.id;
            ++pending.count;
        }
        writing = true;
        lastActivity = std::chrono::steady_clock::now();
        const int descriptor = link.descriptor;
        guard.unlock();
        try {
            MCPBridge::writeLine(descriptor, line, patientWrite);
        } catch (const MCPBridge::BridgeError &) {
            // The connection's reader notices the loss and answers what is pending.
        }
        guard.lock();
        writing = false;
        if (retiredFD == descriptor) {
            ::close(descriptor);
            retiredFD = -1;
        }
        changed.notify_all();
    }

    void readSocket(int descriptor, qint64 ownGeneration)
    {
        MCPBridge::LineBuffer buffer;
        bool refused = false;
        QByteArray chunk(qsizetype(readSize), Qt::Uninitialized);
        for (;;) {
            const ssize_t count = ::read(descriptor, chunk.data(), readSize);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                break;
            for (const QString &line : buffer.append(QByteArray(chunk.constData(), count))) {
                if (line.contains(refusalMarker)) {
                    refused = true;
                    continue;
                }
                const QStringList keys = MCPShimEnvelope::responseKeys(line);
                {
                    std::lock_guard guard(lock);
                    for (const QString &key : keys) {
                        const auto pending = outstanding.find(key);
                        if (pending != outstanding.end() && --pending->count < 1)
                            outstanding.erase(pending);
                    }
                    lastActivity = std::chrono::steady_clock::now();
                }
                if (!writeOutput(line))
                    finish();
            }
            if (buffer.overflowed())
                break;
        }

        bool drained = false;
        QList<Json> pendingIDs;
        bool inputEnded = false;
        {
            std::lock_guard guard(lock);
            if (link.kind != Link::Kind::none && link.generation == ownGeneration) {
                drained = link.kind == Link::Kind::draining;
                link = {};
            }
            for (const Pending &pending : std::as_const(outstanding)) {
                for (int copy = 0; copy < pending.count; ++copy)
                    pendingIDs.append(pending.id);
            }
            outstanding.clear();
            if (writing)
                retiredFD = descriptor;
            else
                ::close(descriptor);
            inputEnded = inputClosed;
            changed.notify_all();
        }

        if (refused && inputEnded) {
            replyWithErrors(pendingIDs, refusedText);
            finish();
            return;
        }
        if (refused) {
            if (options.onEmptyRefusal)
                options.onEmptyRefusal();
            replyWithErrors(pendingIDs, refusedText);
        } else {
            replyWithErrors(pendingIDs, lostText);
        }
        if (inputEnded || (!drained && options.canReconnect && !options.canReconnect()))
            finish();
    }

    void idleTick()
    {
        std::lock_guard guard(lock);
        if (link.kind != Link::Kind::open || !outstanding.isEmpty() || writing
            || std::chrono::steady_clock::now() - lastActivity < options.idleTimeout)
            return;
        link.kind = Link::Kind::draining;
        ::shutdown(link.descriptor, SHUT_WR);
    }
};

MCPShimSession::MCPShimSession(Options options) : m_state(std::make_shared<State>())
{
    m_state->options = std::move(options);
}

MCPShimSession::~MCPShimSession() = default;

void MCPShimSession::run(int firstDescriptor)
{
    std::signal(SIGPIPE, SIG_IGN);
    {
        std::lock_guard guard(m_state->lock);
        m_state->attach(firstDescriptor);
    }
    std::thread([state = m_state] { state->readInput(); }).detach();
    std::unique_lock guard(m_state->lock);
    while (!m_state->finished) {
        if (m_state->changed.wait_for(guard, m_state->options.idleTick) == std::cv_status::timeout) {
            guard.unlock();
            m_state->idleTick();
            guard.lock();
        }
    }
}

QString MCPShimSession::notRunningText(const QString &socketPath, const MCPBridge::BridgeError &error)
{
    return u"Sayloom не запущен (или доступ извне выключен в его настройках), поэтому отвечать на MCP-запросы некому.\n"
           u"Откройте Sayloom, зайдите в «Настройки → Доступ извне (MCP)» и включите «Разрешить внешним клиентам читать "
           u"архив», затем перезапустите клиента.\nАдрес сокета: "_s
           + socketPath + u"\nПричина: "_s + error.message() + u'\n';
}

int MCPShimSession::launch()
{
    std::signal(SIGPIPE, SIG_IGN);
    const QString socketPath = QDir(AppSettings::runtimeDirectory()).filePath(u"mcp.sock"_s);
    int first = -1;
    try {
        first = MCPBridge::connect(socketPath);
    } catch (const MCPBridge::BridgeError &error) {
        writeStandardError(notRunningText(socketPath, error));
        return 1;
    }
    const ExecutableStamp stamp = ExecutableStamp::current();
    Options options;
    options.connect = [socketPath] { return MCPBridge::connect(socketPath); };
    options.canReconnect = [stamp] { return stamp.matchesDisk(); };
    options.onEmptyRefusal = [] { writeStandardError(refusalNote); };
    // The idle close can be shortened for a run under test.
    bool ok = false;
    const double idleSeconds = qEnvironmentVariable("SAYLOOM_MCP_IDLE_SECONDS").toDouble(&ok);
    if (ok && idleSeconds > 0) {
        options.idleTimeout = std::chrono::milliseconds(qint64(idleSeconds * 1000));
        options.idleTick = std::max(std::chrono::milliseconds(10), options.idleTimeout / 8);
    }
    MCPShimSession session(std::move(options));
    session.run(first);
    return 0;
}

} // namespace sayloom
