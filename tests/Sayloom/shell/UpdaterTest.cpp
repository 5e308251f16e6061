// The update check against a feed served on the loopback address.

#include "TestSupport.h"

#include "shell/UpdaterController.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;

namespace {

// A one-route HTTP server on 127.0.0.1 that answers every request with `body`.
class FeedServer {
public:
    explicit FeedServer(QByteArray body) : m_body(std::move(body))
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    if (!socket->readAll().contains("\r\n\r\n"))
                        return;
                    ++requests;
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: "
                                  + QByteArray::number(m_body.size()) + "\r\n\r\n" + m_body);
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString address() const { return u"http://127.0.0.1:%1/feed.json"_s.arg(m_server.serverPort()); }
    int requests = 0;

private:
    QByteArray m_body;
    QTcpServer m_server;
};

struct Shown {
    UpdateCheckResult result;
    UpdaterController::CheckKind kind;
};

UpdaterController::Options options(const QString &feed, QList<Shown> &shown)
{
    UpdaterController::Options options;
    options.feedAddress = feed;
    options.currentVersion = u"1.4.0"_s;
    options.schedule = false;
    options.present = [&shown](const UpdateCheckResult &result, UpdaterController::CheckKind kind) { shown.append({result, kind}); };
    return options;
}

TEST(Updater, AScheduledCheckWaitsForTheRecordingToEnd)
{
    FeedServer feed(R"({"version": "1.5.2", "page": "https://sayloom.example/releases/1.5.2"})");
    QList<Shown> shown;
    UpdaterController updater(options(feed.address(), shown));
    bool recording = true;
    updater.isRecording = [&recording] { return recording; };

    const auto refusal = updater.mayPerformCheck(UpdaterController::CheckKind::scheduled);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(*refusal, (UpdaterRefusal{u"Sayloom.Updater"_s, 1, u"Обновление отложено: идёт запись звонка."_s}));
    const UpdateCheckResult refused = runSync(updater.check(UpdaterController::CheckKind::scheduled));
    EXPECT_EQ(refused.kind, UpdateCheckResult::Kind::refused);
    EXPECT_EQ(feed.requests, 0);
    EXPECT_TRUE(shown.isEmpty()) << "a refused scheduled check spoke to the user";

    // The user's check runs during the recording.
    EXPECT_FALSE(updater.mayPerformCheck(UpdaterController::CheckKind::userInitiated));
    const UpdateCheckResult asked = runSync(updater.check(UpdaterController::CheckKind::userInitiated));
    EXPECT_EQ(asked.kind, UpdateCheckResult::Kind::newer);
    EXPECT_EQ(asked.version, u"1.5.2"_s);
    EXPECT_EQ(asked.page, QUrl(u"https://sayloom.example/releases/1.5.2"_s));
    EXPECT_EQ(asked.message, u"Доступна новая версия Sayloom 1.5.2 (у вас 1.4.0)."_s);
    EXPECT_EQ(feed.requests, 1);

    recording = false;
    const UpdateCheckResult later = runSync(updater.check(UpdaterController::CheckKind::scheduled));
    EXPECT_EQ(later.kind, UpdateCheckResult::Kind::newer);
    EXPECT_EQ(feed.requests, 2);
    ASSERT_EQ(shown.size(), 2);
}

TEST(Updater, TheSameVersionIsUpToDateAndAScheduledCheckSaysNothing)
{
    FeedServer feed(R"({"version": "1.4.0", "page": "https://sayloom.example/releases/1.4.0"})");
    QList<Shown> shown;
    UpdaterController updater(options(feed.address(), shown));
    EXPECT_EQ(runSync(updater.check(UpdaterController::CheckKind::scheduled)).kind, UpdateCheckResult::Kind::upToDate);
    EXPECT_TRUE(shown.isEmpty());
    const UpdateCheckResult asked = runSync(updater.check(UpdaterController::CheckKind::userInitiated));
    EXPECT_EQ(asked.message, u"У вас последняя версия Sayloom (1.4.0)."_s);
    ASSERT_EQ(shown.size(), 1);
}

TEST(Updater, FeedsAndPagesMustBeSafeAddresses)
{
    const std::pair<const char *, bool> cases[] = {
        {"https://updates.sayloom.example/feed.json", true},
        {"http://127.0.0.1:8080/feed.json", true},
        {"http://[::1]/feed.json", true},
        {"http://localhost/feed.json", true},
        {"http://updates.sayloom.example/feed.json", false},
        {"http://10.0.0.1/feed.json", false},
        {"file:///etc/passwd", false},
        {"ftp://updates.sayloom.example/feed.json", false},
        {"not an address", false},
    };
    for (const auto &[address, safe] : cases)
        EXPECT_EQ(!UpdaterController::addressProblem(QUrl(QString::fromLatin1(address))), safe) << address;

    QList<Shown> shown;
    UpdaterController plain(options(u"http://updates.sayloom.example/feed.json"_s, shown));
    const UpdateCheckResult refused = runSync(plain.check(UpdaterController::CheckKind::userInitiated));
    EXPECT_EQ(refused.kind, UpdateCheckResult::Kind::failed);
    EXPECT_EQ(refused.message, u"Адрес обновлений должен начинаться с https://."_s);

    // A newer version whose page is not a safe address is shown without a page to open.
    FeedServer feed(R"({"version": "2.0", "page": "file:///tmp/run-me"})");
    UpdaterController updater(options(feed.address(), shown));
    const UpdateCheckResult newer = runSync(updater.check(UpdaterController::CheckKind::userInitiated));
    EXPECT_EQ(newer.kind, UpdateCheckResult::Kind::newer);
    EXPECT_FALSE(newer.page.isValid());
}

TEST(Updater, WithoutAFeedNothingIsScheduledAndTheUsersCheckSaysSo)
{
    QList<Shown> shown;
    UpdaterController::Options settings = options(QString(), shown);
    settings.schedule = true;
    UpdaterController updater(settings);
    EXPECT_FALSE(updater.isScheduled());
    const UpdateCheckResult asked = runSync(updater.check(UpdaterController::CheckKind::userInitiated));
    EXPECT_EQ(asked.kind, UpdateCheckResult::Kind::notConfigured);
    ASSERT_EQ(shown.size(), 1);

    FeedServer feed(R"(не JSON)");
    UpdaterController broken(options(feed.address(), shown));
    EXPECT_EQ(runSync(broken.check(UpdaterController::CheckKind::userInitiated)).kind, UpdateCheckResult::Kind::failed);
}

} // namespace
