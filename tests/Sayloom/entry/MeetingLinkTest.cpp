#include "TestSupport.h"

#include "entry/MeetingLink.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

using namespace Qt::StringLiterals;
using sayloom::meetingIDFromAppLink;
using sayloom::MeetingLinkHandler;

namespace {

const QUuid meeting = QUuid::fromString(u"3F2504E0-4F89-11D3-9A0C-0305E82C3301"_s);
const QString id = u"3F2504E0-4F89-11D3-9A0C-0305E82C3301"_s;

TEST(MeetingLink, TheAppLinkReadsBack)
{
    const QUrl link = sayloom::meetingAppLink(meeting);
    EXPECT_EQ(link.toString(), u"sayloom://meeting/"_s + id);
    EXPECT_EQ(meetingIDFromAppLink(link), meeting);
}

TEST(MeetingLink, AcceptedAndRejectedForms)
{
    struct Case {
        QString link;
        bool accepted;
    };
    const Case cases[] = {
        {u"SAYLOOM://Meeting/"_s + id, true},
        {u"sayloom://meeting/"_s + id.toLower(), true},
        {u"sayloom://meeting/"_s + id + u"/"_s, true},
        {u"sayloom://meeting//"_s + id, true},
        {u"sayloom://meeting/"_s + id + u"?from=mail#top"_s, true},
        {u"sayloom://meeting/"_s + id + u"/transcript"_s, false},
        {u"sayloom://meeting/"_s, false},
        {u"sayloom://meeting/not-a-uuid"_s, false},
        {u"sayloom://meeting/{"_s + id + u"}"_s, false},
        {u"sayloom://person/"_s + id, false},
        {u"sayloom:/meeting/"_s + id, false},
        {u"https://meeting/"_s + id, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(meetingIDFromAppLink(QUrl(c.link)).has_value(), c.accepted) << c.link.toStdString();
}

TEST(MeetingLink, OnlySayloomLinksAmongPlainArgumentsAreTaken)
{
    const auto links = sayloom::sayloomLinksIn(
        {u"-sayloom.storage.dataDirectory"_s, u"sayloom://meeting/x"_s, u"https://example.org"_s, u"--force"_s,
         u"Sayloom://meeting/"_s + id});
    ASSERT_EQ(links.size(), 2);
    EXPECT_EQ(links.last().host(), u"meeting"_s);
}

// The handler shows its alert after the current event, in a modal loop of its own: a timer
// presses the alert's only button from inside that loop, and the test waits until it did.
void closeAlertWhenShown()
{
    bool closed = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&closed, &poll] {
        auto *alert = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!alert)
            return;
        EXPECT_EQ(alert->buttons().size(), 1);
        EXPECT_EQ(alert->buttons().first()->text(), u"OK"_s);
        alert->buttons().first()->click();
        closed = true;
        poll.stop();
    });
    poll.start();
    EXPECT_TRUE(sayloom::testing::waitUntil([&closed] { return closed; }));
}

TEST(MeetingLinkHandler, OpensTheLastRecognisedLinkWithoutAComplaint)
{
    MeetingLinkHandler handler;
    QList<QUuid> opened;
    handler.setMeetingOpener([&opened](const QUuid &meetingId) {
        opened.append(meetingId);
        return true;
    });
    QList<QStringList> alerts;
    QObject::connect(&handler, &MeetingLinkHandler::alertPosted,
                     [&alerts](const QString &title, const QString &text) { alerts.append({title, text}); });
    const QUuid other = QUuid::createUuid();
    handler.openLinks({QUrl(u"sayloom://meeting/"_s + id), QUrl(u"sayloom://meeting/broken"_s),
                       sayloom::meetingAppLink(other), QUrl(u"https://example.org"_s)});
    EXPECT_EQ(opened, QList<QUuid>{other});
    EXPECT_EQ(alerts.size(), 0);
}

TEST(MeetingLinkHandler, WebLinksAloneDoNothing)
{
    MeetingLinkHandler handler;
    bool called = false;
    handler.setMeetingOpener([&called](const QUuid &) { return called = true; });
    QList<QStringList> alerts;
    QObject::connect(&handler, &MeetingLinkHandler::alertPosted,
                     [&alerts](const QString &title, const QString &text) { alerts.append({title, text}); });
    handler.openLinks({QUrl(u"https://example.org/#meeting/"_s + id)});
    EXPECT_FALSE(called);
    EXPECT_EQ(alerts.size(), 0);
}

TEST(MeetingLinkHandler, TellsTheUserWhatWentWrong)
{
    MeetingLinkHandler handler;
    handler.setMeetingOpener([](const QUuid &) { return false; });
    QList<QStringList> alerts;
    QObject::connect(&handler, &MeetingLinkHandler::alertPosted,
                     [&alerts](const QString &title, const QString &text) { alerts.append({title, text}); });

    handler.openLinks({QUrl(u"sayloom://person/"_s + id)});
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.at(0).at(0), u"Ссылка не распознана"_s);
    EXPECT_EQ(alerts.at(0).at(1), u"Sayloom открывает ссылки вида sayloom://meeting/<id встречи>."_s);
    closeAlertWhenShown();

    handler.openLinks({sayloom::meetingAppLink(meeting)});
    ASSERT_EQ(alerts.size(), 2);
    EXPECT_EQ(alerts.at(1).at(0), u"Встреча не найдена"_s);
    EXPECT_EQ(alerts.at(1).at(1),
              u"Такой встречи нет в архиве: её удалили, или ссылка сделана на другом компьютере."_s);
    closeAlertWhenShown();
}

} // namespace
