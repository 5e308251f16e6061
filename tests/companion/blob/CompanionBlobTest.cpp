#include "CompanionFailures.h"
#include "CompanionTestPeers.h"
#include "TestSupport.h"

#include "blob/CompanionBlob.h"
#include "crypto/Crypto.h"
#include "wire/CompanionError.h"
#include "wire/CompanionWire.h"
#include "wire/FrameConnection.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QtEndian>
#include <QTemporaryDir>

#include <cmath>
#include <limits>

using namespace sayloom;
using namespace sayloom::testing;
using namespace std::chrono_literals;

namespace {

QByteArray contentOfSize(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 1000) & 0xff);
    return bytes;
}

// The computer's end of a blob connection, played by each test frame by frame.
class CompanionBlobTest : public ::testing::Test {
protected:
    void SetUp() override { open(); }

    void open(CompanionBlob::Limits limits = {})
    {
        LoopbackConnection pair = runSync(connectCompanionOnLoopback(CompanionWire::blobALPN));
        ASSERT_TRUE(pair.established());
        peer = std::move(pair.server);
        connection = std::make_shared<FrameConnection>(std::move(pair.client));
        blob.emplace(connection, limits);
    }
    QString fileWith(const QByteArray &content)
    {
        const QString path = folder.filePath(QStringLiteral("recording-%1.m4a").arg(++files));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }
    QByteArray readFrame() { return runSync(CompanionWire::receive(*peer, CompanionWire::maxBlobFrame)); }
    QJsonObject readObject() { return CompanionWire::decodeJSON(readFrame()).value_or(QJsonObject()); }
    void write(const QByteArray &payload) { runSync(CompanionWire::send(*peer, payload)); }
    // Reads the chunks up to the end marker.
    QList<QByteArray> readChunks()
    {
        QList<QByteArray> chunks;
        for (QByteArray chunk = readFrame(); !chunk.isEmpty(); chunk = readFrame())
            chunks.append(chunk);
        return chunks;
    }

    QTemporaryDir folder;
    int files = 0;
    std::unique_ptr<TlsStream> peer;
    std::shared_ptr<FrameConnection> connection;
    std::optional<CompanionBlob> blob;
};

TEST_F(CompanionBlobTest, ClipRepliesAreReadByTheirShape)
{
    const struct {
        const char *reply;
        QByteArray body;
        std::optional<CompanionError> error;
    } cases[] = {
        {R"({"ok":{"bytes":3,"type":"audio/mp4"}})", "abc", std::nullopt},
        {R"({"err":"x","ok":{}})", "body", std::nullopt},
        {R"({"ok":{"bytes":0}})", "", std::nullopt},
        {R"({"err":{}})", {}, CompanionError::remote("error", "")},
        {R"({"err":{"code":"gone","message":"Встреча удалена."}})", {}, CompanionError::remote("gone", "Встреча удалена.")},
    };
    for (const auto &c : cases) {
        QCoro::Task<QByteArray> clip = blob->clip("M/1", 10, 12.5);
        EXPECT_EQ(readObject(), jsonObject(R"({"end":12.5,"meetingID":"M/1","op":"clip","start":10})"));
        write(c.reply);
        if (c.error) {
            EXPECT_EQ(companionErrorOf(failureOf(std::move(clip))), c.error) << c.reply;
            continue;
        }
        write(c.body);
        EXPECT_EQ(runSync(std::move(clip)), c.body) << c.reply;
    }
}

TEST_F(CompanionBlobTest, ABoundThatIsNotFiniteIsRefusedBeforeSending)
{
    for (const double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        EXPECT_THROW(runSync(blob->clip("M", bad, 1)), SimpleError);
        EXPECT_THROW(runSync(blob->clip("M", 0, -bad)), SimpleError);
    }
    // Nothing was sent: the next frame the computer reads is the next request.
    QCoro::Task<QByteArray> clip = blob->clip("M", 0, 1);
    EXPECT_EQ(readObject().value("meetingID").toString(), "M");
    write(R"({"ok":{}})");
    write("x");
    EXPECT_EQ(runSync(std::move(clip)), "x");
}

TEST_F(CompanionBlobTest, ReplyAndBodyLimits)
{
    // A reply of exactly the limit is read.
    QByteArray reply = R"({"ok":{},"pad":")";
    reply += QByteArray(CompanionWire::maxFrame - reply.size() - 2, 'p') + "\"}";
    ASSERT_EQ(reply.size(), CompanionWire::maxFrame);
    QCoro::Task<QByteArray> clip = blob->clip("M", 0, 1);
    readFrame();
    write(reply);
    write("body");
    EXPECT_EQ(runSync(std::move(clip)), "body");

    // A body declared one byte over its limit ends the read.
    clip = blob->clip("M", 0, 1);
    readFrame();
    write(R"({"ok":{}})");
    QByteArray header(4, '\0');
    qToBigEndian(quint32(CompanionWire::maxBlobFrame + 1), header.data());
    peer->write(header);
    try {
        runSync(std::move(clip));
        ADD_FAILURE() << "the body was read";
    } catch (const CompanionWire::ReadError &e) {
        EXPECT_EQ(e.reason(), CompanionWire::ReadError::Reason::tooLarge);
    }

    // Replies that are no JSON object.
    for (const char *bad : {"[1]", "not json"}) {
        open();
        clip = blob->clip("M", 0, 1);
        readFrame();
        write(bad);
        EXPECT_EQ(companionErrorOf(failureOf(std::move(clip))), CompanionError(CompanionError::Kind::malformed)) << bad;
    }
}

TEST_F(CompanionBlobTest, UploadsResumeWhereTheComputersCopyEnds)
{
    constexpr qint64 mib = 1024 * 1024;
    const struct {
        qint64 size;
        const char *firstReply;
        qint64 resumeAt;
        QList<qint64> chunkSizes;
    } cases[] = {
        {2 * mib, R"({"ok":{"offset":0}})", 0, {mib, mib}},
        {1000, R"({"ok":{"offset":1000}})", 1000, {}},
        {1000, R"({"ok":{"offset":5000}})", 5000, {}},
        {0, R"({"ok":{"offset":0}})", 0, {}},
        {3000, R"({"ok":{"offset":1024.9}})", 1024, {1976}},
        {3000, R"({"ok":{}})", 0, {3000}},
        {3000, R"({"ok":{"offset":true}})", 0, {3000}},
        {3000, R"({"ok":{"offset":"5"}})", 0, {3000}},
        {3000, R"({"ok":[1]})", 0, {3000}},
        {3000, R"({"offset":7})", 0, {3000}},
    };
    for (const auto &c : cases) {
        const QByteArray content = contentOfSize(c.size);
        QList<qint64> progress;
        QCoro::Task<UploadState> upload =
            blob->upload("U/1", fileWith(content), [&progress](qint64 position) { progress.append(position); });
        EXPECT_EQ(readObject(), jsonObject(R"({"op":"upload","uploadID":"U/1"})"));
        write(c.firstReply);
        const QList<QByteArray> chunks = readChunks();
        QList<qint64> sizes;
        QByteArray sent;
        for (const QByteArray &chunk : chunks) {
            sizes.append(chunk.size());
            sent += chunk;
        }
        EXPECT_EQ(sizes, c.chunkSizes) << c.firstReply;
        EXPECT_EQ(sent, content.mid(std::min(c.resumeAt, c.size))) << c.firstReply;
        QList<qint64> expectedProgress{c.resumeAt};
        qint64 position = c.resumeAt;
        for (const qint64 size : c.chunkSizes)
            expectedProgress.append(position += size);
        EXPECT_EQ(progress, expectedProgress) << c.firstReply;
        write(R"({"ok":{"meetingID":"M","received":5,"size":5,"state":"done","uploadID":"U/1"}})");
        const UploadState state = runSync(std::move(upload));
        EXPECT_TRUE(state.isDone());
        EXPECT_EQ(state.id, "U/1");
    }
}

TEST_F(CompanionBlobTest, RefusalsAndANegativeOffsetSendNoChunk)
{
    const QString path = fileWith(contentOfSize(5000));
    QCoro::Task<UploadState> upload = blob->upload("U", path, {});
    readFrame();
    write(R"({"err":{}})");
    EXPECT_EQ(companionErrorOf(failureOf(std::move(upload))), CompanionError::remote("error", ""));

    upload = blob->upload("U", path, {});
    readFrame();
    write(R"({"ok":{"offset":-1}})");
    EXPECT_EQ(companionErrorOf(failureOf(std::move(upload))), CompanionError(CompanionError::Kind::malformed));
    // Neither a chunk nor an end marker followed: the next frame is the next request.
    upload = blob->upload("V", path, {});
    EXPECT_EQ(readObject().value("uploadID").toString(), "V");
    write(R"({"ok":{"offset":5000}})");
    EXPECT_TRUE(readChunks().isEmpty());
    write(R"({"err":{"code":"hash","message":"Файл пришёл с ошибкой."}})");
    EXPECT_EQ(companionErrorOf(failureOf(std::move(upload))), CompanionError::remote("hash", "Файл пришёл с ошибкой."));

    // A file that cannot be read.
    upload = blob->upload("W", folder.filePath("missing.m4a"), {});
    readFrame();
    write(R"({"ok":{"offset":0}})");
    EXPECT_THROW(runSync(std::move(upload)), Error);
}

TEST_F(CompanionBlobTest, WatchdogsBoundTheRepliesAndCancelTheConnection)
{
    const QString path = fileWith(contentOfSize(100));
    const CompanionError timedOut(CompanionError::Kind::timeout);

    open(CompanionBlob::Limits{.clip = 50ms});
    QCoro::Task<QByteArray> clip = blob->clip("M", 0, 1);
    readFrame();
    write(R"({"ok":{}})");   // then no body
    EXPECT_EQ(companionErrorOf(failureOf(std::move(clip))), timedOut);
    EXPECT_TRUE(connection->isCancelled());

    open(CompanionBlob::Limits{.uploadStart = 50ms, .uploadFinish = 1h});
    QCoro::Task<UploadState> upload = blob->upload("U", path, {});
    readFrame();
    EXPECT_EQ(companionErrorOf(failureOf(std::move(upload))), timedOut);
    EXPECT_TRUE(connection->isCancelled());

    // After the end marker the longer limit applies, not the first one.
    open(CompanionBlob::Limits{.uploadStart = 1h, .uploadFinish = 50ms});
    upload = blob->upload("U", path, {});
    readFrame();
    write(R"({"ok":{"offset":0}})");
    EXPECT_EQ(readChunks().size(), 1);
    EXPECT_EQ(companionErrorOf(failureOf(std::move(upload))), timedOut);
    EXPECT_TRUE(connection->isCancelled());
}

TEST_F(CompanionBlobTest, ACancelledUploadCancelsItsConnection)
{
    const QByteArray content = contentOfSize(3 * 1024 * 1024);
    CancellationSource source;
    QCoro::Task<UploadState> upload = blob->upload(
        "U", fileWith(content),
        [&source](qint64 position) {
            if (position > 0)
                source.cancel();
        },
        source.token());
    readFrame();
    write(R"({"ok":{"offset":0}})");
    EXPECT_EQ(readFrame(), content.left(CompanionWire::chunkSize));
    EXPECT_THROW(runSync(std::move(upload)), CancellationError);
    EXPECT_TRUE(connection->isCancelled());
    // The computer sees the connection end: no more chunks and no end marker.
    EXPECT_ANY_THROW(readFrame());
}

TEST_F(CompanionBlobTest, Sha256HexReadsAnySizeInPieces)
{
    for (const qint64 size : {qint64(0), qint64(1), qint64(1024 * 1024), qint64(2 * 1024 * 1024 + 513)}) {
        const QByteArray content = contentOfSize(size);
        const QString hex = CompanionBlob::sha256Hex(fileWith(content));
        EXPECT_EQ(hex, QString::fromLatin1(Crypto::sha256(content).toHex())) << size;
        EXPECT_EQ(hex, hex.toLower());
        EXPECT_EQ(hex.size(), 64);
    }
    EXPECT_EQ(CompanionBlob::sha256Hex(fileWith({})), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_THROW(CompanionBlob::sha256Hex(folder.filePath("missing")), Error);
}

} // namespace
