#include "settingswindow/MicrophoneUsersList.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace sayloom;
using namespace sayloom::MicrophoneUsersList;
using namespace Qt::StringLiterals;

namespace {

const QTimeZone moscow(QByteArrayLiteral("Europe/Moscow"));

Date at(int year, int month, int day, int hour, int minute)
{
    return Date::fromDateTime(QDateTime(QDate(year, month, day), QTime(hour, minute), moscow));
}

class MicrophoneUsersListTest : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia)); }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
};

TEST_F(MicrophoneUsersListTest, RowsKeepTheListenersAndAddExcludedKeysTheyDoNotHold)
{
    const QList<Entry> listeners{
        {u"telegram-desktop"_s, u"Telegram"_s, at(2026, 12, 17, 14, 5), true},
        {u"pid:4242"_s, QString(), at(2026, 12, 17, 9, 0), false},
    };
    const std::set<QString> ignored{u"zoom"_s, u"telegram-desktop"_s, u"arecord"_s};
    const QList<Entry> shown = rows(listeners, ignored);
    ASSERT_EQ(shown.size(), 4);
    EXPECT_EQ(shown[0], listeners[0]);
    EXPECT_EQ(shown[1], listeners[1]);
    EXPECT_EQ(shown[2], (Entry{u"arecord"_s, QString(), std::nullopt, true}));
    EXPECT_EQ(shown[3].key, u"zoom"_s);
    EXPECT_EQ(excludedCount(ignored), u"исключено: 3"_s);
    EXPECT_TRUE(excludedCount({}).isEmpty());
    EXPECT_TRUE(rows({}, {}).isEmpty());
    EXPECT_EQ(displayName(shown[1]), u"pid:4242"_s);
    EXPECT_EQ(displayName(shown[0]), u"Telegram"_s);
}

TEST_F(MicrophoneUsersListTest, DetailsAndTimes)
{
    const Date now = at(2026, 12, 17, 18, 30);
    struct Case {
        Entry entry;
        QString details;
    };
    const QList<Case> cases{
        {{u"telegram-desktop"_s, u"Telegram"_s, at(2026, 12, 17, 14, 5), true}, u"telegram-desktop · сегодня, 14:05"_s},
        {{u"zoom"_s, u"Zoom"_s, at(2026, 12, 16, 23, 59), true}, u"zoom · вчера, 23:59"_s},
        {{u"pid:4242"_s, QString(), at(2026, 12, 17, 0, 0), false}, u"не опознано · сегодня, 00:00"_s},
        {{u"arecord"_s, QString(), std::nullopt, true}, u"исключено, пока не встречалось"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(details(c.entry, now, moscow), c.details) << c.entry.key.toStdString();
    const QString older = timeText(at(2026, 12, 1, 8, 15), now, moscow);
    EXPECT_EQ(older, u"01.12.2026, 08:15"_s);
    EXPECT_FALSE(older.startsWith(u"сегодня"_s));
    EXPECT_FALSE(older.startsWith(u"вчера"_s));
}

} // namespace
