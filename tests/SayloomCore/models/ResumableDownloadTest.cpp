#include "LoopbackHttpServer.h"
#include "ModelTestSupport.h"

#include "TestSupport.h"
#include "models/ResumableDownload.h"

#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace sayloom;
using namespace sayloom::testing;

namespace {

QByteArray pattern(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xFF);
    return bytes;
}

struct Fixture {
    QTemporaryDir folder;
    LoopbackHttpServer server;
    QNetworkAccessManager client;
    QString target = folder.path() + QStringLiteral("/partial.zip");
    QList<std::tuple<qint64, qint64, double>> reports;

    // One attempt as a resuming caller makes it.
    void fetch(const QString &path)
    {
        QNetworkRequest request{QUrl(server.url(path))};
        const qint64 have = ResumableDownload::prepareResume(request, target);
        ResumableDownload transfer(target, have, [this](qint64 written, qint64 total, double fraction) {
            reports.append({written, total, fraction});
        });
        runSync(transfer.run(request, client));
    }
};

} // namespace

TEST(ResumableDownload, WholeFileThenResumeAfterCutAppendsTheTail)
{
    Fixture f;
    const QByteArray body = pattern(3 * 1024 * 1024 + 17);
    LoopbackHttpServer::Resource resource;
    resource.body = body;
    resource.etag = "\"v1\"";
    resource.cutAfter = 1024 * 1024;
    resource.cutTimes = 1;
    f.server.setResource("archive.zip", resource);

    EXPECT_THROW(f.fetch(QStringLiteral("archive.zip")), NetworkError);
    const QByteArray first = readAll(f.target);
    ASSERT_GT(first.size(), 0);
    ASSERT_LT(first.size(), body.size());
    EXPECT_EQ(first, body.left(first.size()));
    EXPECT_EQ(readAll(ResumableDownload::sideFilePath(f.target)), QByteArray("\"v1\""));

    f.fetch(QStringLiteral("archive.zip"));
    EXPECT_EQ(readAll(f.target), body);
    const auto requests = f.server.requestsFor("archive.zip");
    // (Qt may send the first request once more by itself after the cut.)
    ASSERT_GE(requests.size(), 2);
    EXPECT_FALSE(requests.first().headers.contains("range"));
    EXPECT_EQ(requests.last().headers.value("range"), "bytes=" + QByteArray::number(first.size()) + '-');
    EXPECT_EQ(requests.last().headers.value("if-range"), QByteArray("\"v1\""));
    ASSERT_FALSE(f.reports.isEmpty());
    EXPECT_EQ(f.reports.last(), std::make_tuple(qint64(body.size()), qint64(body.size()), 1.0));
}

TEST(ResumableDownload, ChangedResourceIsRewrittenFromTheStart)
{
    Fixture f;
    const QByteArray body = pattern(200000);
    {
        QFile partial(f.target);
        partial.open(QIODevice::WriteOnly);
        partial.write(QByteArray(5000, 'x'));
    }
    {
        QFile side(ResumableDownload::sideFilePath(f.target));
        side.open(QIODevice::WriteOnly);
        side.write("\"old\"");
    }
    LoopbackHttpServer::Resource resource;
    resource.body = body;
    resource.etag = "\"new\"";
    f.server.setResource("a.zip", resource);

    f.fetch(QStringLiteral("a.zip"));
    EXPECT_EQ(readAll(f.target), body);
    EXPECT_EQ(readAll(ResumableDownload::sideFilePath(f.target)), QByteArray("\"new\""));
    EXPECT_EQ(f.server.requestsFor("a.zip").value(0).headers.value("if-range"), QByteArray("\"old\""));
}

TEST(ResumableDownload, RangeNotSatisfiableLeavesThePartialUntouched)
{
    Fixture f;
    {
        QFile partial(f.target);
        partial.open(QIODevice::WriteOnly);
        partial.write(QByteArray(300, 'p'));
    }
    LoopbackHttpServer::Resource resource;
    resource.body = pattern(100);
    f.server.setResource("a.zip", resource);
    try {
        f.fetch(QStringLiteral("a.zip"));
        FAIL() << "416 must fail";
    } catch (const ResumableDownload::ResumeError &error) {
        EXPECT_EQ(error.errorCase(), ResumableDownload::ResumeError::Case::rangeNotSatisfiable);
        EXPECT_EQ(error.message(), QStringLiteral("Сервер отказался продолжить загрузку с места обрыва"));
    }
    EXPECT_EQ(readAll(f.target), QByteArray(300, 'p'));
}

TEST(ResumableDownload, PartialAnswerFromAnotherPlaceIsNotAppended)
{
    Fixture f;
    const QByteArray body = pattern(10000);
    {
        QFile partial(f.target);
        partial.open(QIODevice::WriteOnly);
        partial.write(body.left(4000));
    }
    LoopbackHttpServer::Resource resource;
    resource.body = body;
    resource.rangeShift = -1000;   // answers "bytes 3000-…" to "bytes=4000-"
    f.server.setResource("a.zip", resource);
    try {
        f.fetch(QStringLiteral("a.zip"));
        FAIL() << "a misplaced 206 must fail";
    } catch (const ResumableDownload::ResumeError &error) {
        EXPECT_EQ(error.errorCase(), ResumableDownload::ResumeError::Case::rangeMismatch);
    }
    EXPECT_EQ(readAll(f.target), body.left(4000));
}

TEST(ResumableDownload, StatusOutsideSuccessIsReportedByNumber)
{
    Fixture f;
    LoopbackHttpServer::Resource resource;
    resource.status = 503;
    f.server.setResource("a.zip", resource);
    try {
        f.fetch(QStringLiteral("a.zip"));
        FAIL() << "503 must fail";
    } catch (const HttpStatusError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("HTTP 503"));
    }
    EXPECT_FALSE(QFile::exists(f.target));
}

TEST(ResumableDownload, EntityTagIsKeptOnlyWhenItIsAValidHeaderValue)
{
    struct Case {
        QByteArray tag;
        bool kept;
    };
    const QList<Case> cases = {
        {"\"abc-123\"", true},
        {"W/\"weak\"", true},
        {"\"caf\xC3\xA9\"", false},
        {"\"del\x7F\"", false},
        {QByteArray(1025, 'a'), false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ResumableDownload::isValidEntityTag(c.tag), c.kept) << c.tag.toStdString();
        Fixture f;
        LoopbackHttpServer::Resource resource;
        resource.body = pattern(1000);
        resource.etag = c.tag;
        f.server.setResource("a.zip", resource);
        f.fetch(QStringLiteral("a.zip"));
        EXPECT_EQ(QFile::exists(ResumableDownload::sideFilePath(f.target)), c.kept) << c.tag.toStdString();
    }
    // A side file that was tampered with is not sent back.
    Fixture f;
    {
        QFile partial(f.target);
        partial.open(QIODevice::WriteOnly);
        partial.write("12345");
        QFile side(ResumableDownload::sideFilePath(f.target));
        side.open(QIODevice::WriteOnly);
        side.write("\"x\"\r\nX-Injected: 1");
    }
    QNetworkRequest request{QUrl(f.server.url(QStringLiteral("a.zip")))};
    EXPECT_EQ(ResumableDownload::prepareResume(request, f.target), 5);
    EXPECT_EQ(request.rawHeader("Range"), QByteArray("bytes=5-"));
    EXPECT_FALSE(request.hasRawHeader("If-Range"));
}

TEST(ResumableDownload, ProgressComesOnlyAfterMoreThanFourMebibytes)
{
    struct Case {
        qint64 size;
        int reports;   // including the final one
    };
    const QList<Case> cases = {{4194304, 1}, {4194305, 2}, {3 * 4194304, 3}};
    for (const Case &c : cases) {
        Fixture f;
        LoopbackHttpServer::Resource resource;
        resource.body = QByteArray(c.size, 'z');
        f.server.setResource("a.zip", resource);
        f.fetch(QStringLiteral("a.zip"));
        EXPECT_EQ(f.reports.size(), c.reports) << c.size;
        EXPECT_EQ(std::get<2>(f.reports.last()), 1.0);
    }
}

TEST(ResumableDownload, WithoutLengthReportsCarryNoTotalUntilTheEnd)
{
    Fixture f;
    LoopbackHttpServer::Resource resource;
    resource.body = QByteArray(9 * 1024 * 1024, 'q');
    resource.noContentLength = true;
    f.server.setResource("a.zip", resource);
    f.fetch(QStringLiteral("a.zip"));
    ASSERT_GE(f.reports.size(), 2);
    EXPECT_EQ(std::get<1>(f.reports.first()), 0);
    EXPECT_EQ(std::get<2>(f.reports.first()), 0.0);
    EXPECT_EQ(f.reports.last(), std::make_tuple(qint64(9 * 1024 * 1024), qint64(9 * 1024 * 1024), 1.0));
}

TEST(ResumableDownload, CancellationKeepsTheBytesReceived)
{
    Fixture f;
    LoopbackHttpServer::Resource resource;
    resource.body = QByteArray(64 * 1024 * 1024, 'c');
    f.server.setResource("a.zip", resource);
    CancellationSource source;
    QNetworkRequest request{QUrl(f.server.url(QStringLiteral("a.zip")))};
    ResumableDownload transfer(f.target, 0, [&source](qint64, qint64, double) { source.cancel(); });
    EXPECT_THROW(runSync(transfer.run(request, f.client, source.token())), CancellationError);
    const qint64 kept = QFileInfo(f.target).size();
    EXPECT_GT(kept, 4194304);
    EXPECT_LT(kept, 64 * 1024 * 1024);
}
