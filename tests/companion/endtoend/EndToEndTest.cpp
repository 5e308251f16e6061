#include "CompanionTestPeers.h"
#include "StubComputer.h"
#include "TestRelay.h"
#include "TestSupport.h"

#include "blob/CompanionBlob.h"
#include "dialer/CompanionDialer.h"
#include "relay/RelayTunnel.h"
#include "session/CompanionSession.h"
#include "session/SessionOperations.h"
#include "wire/CompanionWire.h"
#include "wire/FrameConnection.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace sayloom;
using namespace sayloom::testing;
using namespace std::chrono_literals;

namespace {

// One session as the phone runs it: hello, an archive operation, an event pushed by the computer
// and keep-alive pings answered.
void runSession(StubComputer &computer, const std::shared_ptr<FrameConnection> &connection)
{
    QList<CompanionEvent> events;
    std::shared_ptr<CompanionSession> session = CompanionSession::start(
        connection, 20ms, [&events](const CompanionEvent &event) { events.append(event); });
    const Hello hello = runSync(session->hello());
    EXPECT_EQ(hello.macName, "Рабочий компьютер");
    EXPECT_EQ(hello.protocolVersion, 1);
    const QList<Person> people = runSync(SessionOperations::people(*session));
    ASSERT_EQ(people.size(), 1);
    EXPECT_EQ(people[0].name, "Анна");
    computer.pushEvent("upload", QJsonObject{{"uploadID", "U1"}});
    EXPECT_TRUE(waitUntil([&] { return !events.isEmpty(); }));
    EXPECT_EQ(events.value(0).name, "upload");
    const int pingsBefore = computer.pingsAnswered;
    EXPECT_TRUE(waitUntil([&] { return computer.pingsAnswered >= pingsBefore + 2; }));
    EXPECT_FALSE(session->isClosed());
    session->close();
}

TEST(CompanionEndToEndTest, PairSessionResumedUploadClipThenAllAgainThroughTheRelay)
{
    const int descriptorsBefore = openDescriptorCount();
    {
        const RemoteIdentity phone = newIdentity();
        TestRelay relay;
        StubComputer computer;
        QTemporaryDir folder;

        // Pairing from the link the computer prints.
        const QString printed = computer.pairingLink().link();
        const std::optional<CompanionWire::PairingLink> link = CompanionWire::PairingLink::parse(printed);
        ASSERT_TRUE(link.has_value()) << printed.toStdString();
        const MacRecord paired = runSync(CompanionDialer::pair(*link, phone, "Телефон", "Pixel 8"));
        ASSERT_TRUE(computer.isPaired(phone.fingerprint()));

        // The session, straight to the computer.
        std::shared_ptr<FrameConnection> connection =
            runSync(CompanionDialer::connect(paired, phone, CompanionWire::sessionALPN, true));
        EXPECT_FALSE(connection->relay().has_value());
        runSession(computer, connection);

        // A recording of 3 MiB, cut after its first chunk and resumed on a new blob connection.
        QByteArray recording(3 * 1024 * 1024, Qt::Uninitialized);
        for (qsizetype i = 0; i < recording.size(); ++i)
            recording[i] = char((i * 31) >> 3);
        const QString path = folder.filePath("recording.m4a");
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(recording);
        }
        std::shared_ptr<FrameConnection> sessionConnection =
            runSync(CompanionDialer::connect(paired, phone, CompanionWire::sessionALPN, true));
        std::shared_ptr<CompanionSession> session = CompanionSession::start(sessionConnection, 1h, {});
        const QString sha256 = CompanionBlob::sha256Hex(path);
        const UploadState announced =
            runSync(session->beginUpload("U1", recording.size(), sha256, 1.7e9, 180, "Pixel 8", false, false));
        EXPECT_EQ(announced.state, "receiving");

        computer.cutUploadAfterChunks = 1;
        CompanionBlob cut(runSync(CompanionDialer::connect(paired, phone, CompanionWire::blobALPN, true)));
        EXPECT_ANY_THROW(runSync(cut.upload("U1", path, {})));
        cut.close();
        EXPECT_EQ(computer.uploads["U1"].received.size(), CompanionWire::chunkSize);

        CompanionBlob blob(runSync(CompanionDialer::connect(paired, phone, CompanionWire::blobALPN, true)));
        QList<qint64> progress;
        const UploadState done =
            runSync(blob.upload("U1", path, [&progress](qint64 position) { progress.append(position); }));
        EXPECT_TRUE(done.isDone());
        EXPECT_EQ(progress.value(0), CompanionWire::chunkSize);
        EXPECT_EQ(progress.constLast(), recording.size());
        EXPECT_EQ(computer.uploads["U1"].received, recording);
        EXPECT_EQ(runSync(session->uploadStatus("U1")).state, "done");

        // A clip on the same blob connection.
        EXPECT_EQ(runSync(blob.clip("M1", 1.5, 4)), StubComputer::clipBytes("M1", 1.5, 4));
        blob.close();
        session->close();

        // The same session through the relay, with the direct port closed.
        runSync(computer.joinRelay(relay));
        computer.closeDirectPort();
        MacRecord withRelay = paired;
        withRelay.relay = computer.relayAccess();
        std::shared_ptr<FrameConnection> relayed =
            runSync(CompanionDialer::connect(withRelay, phone, CompanionWire::sessionALPN, true));
        EXPECT_EQ(relayed->relay(), relay.options().name);
        runSession(computer, relayed);
        EXPECT_EQ(computer.relayedArrivals(), 1);

        CompanionBlob relayedBlob(runSync(CompanionDialer::connect(withRelay, phone, CompanionWire::blobALPN, true)));
        EXPECT_EQ(runSync(relayedBlob.clip("M2", 0, 2)), StubComputer::clipBytes("M2", 0, 2));
        relayedBlob.close();
        EXPECT_EQ(computer.relayedArrivals(), 2);
    }
    // Nothing is left open: no tunnel, no socket.
    EXPECT_TRUE(waitUntil([] { return RelayTunnel::liveCount() == 0; }));
    EXPECT_TRUE(waitUntil([&] { return openDescriptorCount() <= descriptorsBefore; }))
        << openDescriptorCount() << " descriptors, " << descriptorsBefore << " before";
}

} // namespace
