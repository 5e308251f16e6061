#include "projects/RecordTransfer.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace sayloom;

TEST(RecordTransfer, BytesAndContentTypes)
{
    const QUuid id(u"1b4e28ba-2fa1-41d2-883f-0016d3cca427"_s);
    EXPECT_EQ(MeetingTransfer{id}.encoded(), QByteArray(R"({"id":"1B4E28BA-2FA1-41D2-883F-0016D3CCA427"})"));
    EXPECT_EQ(ProjectTransfer{id}.encoded(), MeetingTransfer{id}.encoded());
    EXPECT_EQ(MeetingTransfer::contentType(), u"application/x-sayloom-meeting-id"_s);
    EXPECT_EQ(ProjectTransfer::contentType(), u"application/x-sayloom-project-id"_s);
    // The kinds differ only in their content type.
    EXPECT_EQ(ProjectTransfer::decoded(MeetingTransfer{id}.encoded()), ProjectTransfer{id});
}

TEST(RecordTransfer, MimeData)
{
    const QUuid id = QUuid::createUuid();
    std::unique_ptr<QMimeData> data = MeetingTransfer{id}.mimeData();
    EXPECT_EQ(data->formats(), QStringList{u"application/x-sayloom-meeting-id"_s});
    EXPECT_EQ(MeetingTransfer::fromMimeData(*data), MeetingTransfer{id});
    EXPECT_FALSE(ProjectTransfer::fromMimeData(*data));
}

TEST(RecordTransfer, Decoding)
{
    struct Case {
        QByteArray bytes;
        bool accepted;
    };
    const QList<Case> cases = {
        {R"({"id":"1b4e28ba-2fa1-41d2-883f-0016d3cca427"})", true},
        {R"( { "extra": [1, 2], "id" : "1B4E28BA-2FA1-41D2-883F-0016D3CCA427" } )", true},
        {R"({"id":12})", false},
        {R"({"id":"not-a-uuid"})", false},
        {R"({"id":"{1B4E28BA-2FA1-41D2-883F-0016D3CCA427}"})", false},
        {R"({"id":" 1B4E28BA-2FA1-41D2-883F-0016D3CCA42"})", false},
        {R"({"id":null})", false},
        {R"({"ID":"1B4E28BA-2FA1-41D2-883F-0016D3CCA427"})", false},
        {R"(["1B4E28BA-2FA1-41D2-883F-0016D3CCA427"])", false},
        {R"({"id":"1B4E28BA-2FA1-41D2-883F-0016D3CCA427")", false},
        {"", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes.toStdString());
        std::optional<MeetingTransfer> decoded = MeetingTransfer::decoded(c.bytes);
        EXPECT_EQ(decoded.has_value(), c.accepted);
        if (decoded) {
            EXPECT_EQ(decoded->id, QUuid(u"1b4e28ba-2fa1-41d2-883f-0016d3cca427"_s));
        }
    }
}
