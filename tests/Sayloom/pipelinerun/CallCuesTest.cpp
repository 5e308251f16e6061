#include "AppStateStore.h"
#include "TestSupport.h"

#include "callsignals/BrowserSignalsSetting.h"
#include "capture/RecordingLifecycleLog.h"
#include "foundation/UuidText.h"
#include "pipeline/CallCues.h"
#include "settings/AppSettings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;

namespace {

class Cues : public ::testing::Test {
protected:
    AppSettings::StoreOverride settings;
    AppStateStore store;
    QStringList lifecycle;
    int reads = 0;

    void SetUp() override
    {
        AppSettings::StorageLocation::setCustomDataDirectory(store.folder());
        RecordingLifecycleLog::setWriter([this](const QString &line) { lifecycle.append(line); });
    }
    void TearDown() override
    {
        RecordingLifecycleLog::setWriter({});
        AppSettings::StorageLocation::setCustomDataDirectory(std::nullopt);
    }

    // The cue recorder's reader stands in here for what it makes of a journal: these tests are
    // about what the meeting does with the outcome and the file.
    CallCues::JournalReader reader(CallCues::Outcome outcome)
    {
        return [this, outcome](const QByteArray &, const std::optional<QString> &, double) {
            ++reads;
            return outcome;
        };
    }
};

} // namespace

TEST_F(Cues, SourcesFollowTheirSwitchesAndThePermission)
{
    struct Case {
        const char *name;
        std::optional<bool> browser, desktop;
        bool permission;
        QString app;
        CallCues::Sources expected;
    };
    const Case cases[] = {
        {"never set", std::nullopt, std::nullopt, true, u"kontur.talk"_s, {false, false}},
        {"browser on", true, std::nullopt, true, u"kontur.talk"_s, {true, false}},
        {"desktop without permission", true, true, false, u"kontur.talk"_s, {true, false}},
        {"desktop for the call app", false, true, true, u"kontur.talk"_s, {false, true}},
        {"desktop for another app", false, true, true, u"org.telegram"_s, {false, false}},
    };
    for (const Case &c : cases) {
        AppSettings::store().setObject(browserSignalsKey, c.browser ? QVariant(*c.browser) : QVariant());
        AppSettings::store().setObject(CallCues::talkDesktopSignalsKey, c.desktop ? QVariant(*c.desktop) : QVariant());
        EXPECT_EQ(CallCues::sourcesFor(c.app, c.permission), c.expected) << c.name;
    }
}

TEST_F(Cues, ARecoveredJournalIsAppliedOnceAndRemoved)
{
    Meeting meeting = store.meeting(u"Созвон"_s, u"call"_s);
    store.context().save();
    const QString journal = *CallCues::journalPath(meeting);
    EXPECT_EQ(journal, store.recordingsRoot() + u"/call/call-cues.jsonl"_s);
    AppStateStore::writeFile(journal, "{}\n");

    CallRoster roster = rosterOf(u"ktalk"_s, {{u"A"_s, 0, 10}, {u"B"_s, 10, 20}});
    roster.variant = u"desktop"_s;
    CallCues::applyCueJournal(meeting, 20, std::nullopt, reader({CallCues::Outcome::Roster{roster}}));
    EXPECT_EQ(reads, 1);
    EXPECT_FALSE(QFile::exists(journal));
    EXPECT_EQ(CallRoster::decode(meeting.callRosterData()), roster);
    EXPECT_EQ(meeting.callRosterService(), u"ktalk"_s);
    EXPECT_EQ(lifecycle, QStringList{u"РАЗМЕТКА СЕРВИСА встреча="_s + uuidText(meeting.id())
                                     + u" сервис=ktalk вариант=desktop участников=2 отрезков=2"_s});

    // A second recovery finds the roster there and leaves a new journal alone.
    AppStateStore::writeFile(journal, "{}\n");
    CallCues::applyCueJournal(meeting, 20, std::nullopt, reader({CallCues::Outcome::None{}}));
    EXPECT_EQ(reads, 1);
    EXPECT_TRUE(QFile::exists(journal));
    CallCues::deleteCueJournal(meeting);
    EXPECT_FALSE(QFile::exists(journal));
}

TEST_F(Cues, TwoExtensionSessionsDiscardTheRoster)
{
    Meeting meeting = store.meeting(u"Созвон"_s, u"call"_s);
    CallCues::applyServiceMarkup({CallCues::Outcome::Ambiguous{2}}, meeting);
    EXPECT_EQ(meeting.callRosterDiscardedSessions(), 2);
    EXPECT_FALSE(meeting.callRosterData());
    EXPECT_EQ(lifecycle, QStringList{u"РАЗМЕТКА СЕРВИСА отброшена встреча="_s + uuidText(meeting.id())
                                     + u": сессий расширения 2 — неясно, какая из них этот звонок"_s});
}

TEST_F(Cues, AJournalThatCannotBeReadIsKept)
{
    Meeting meeting = store.meeting(u"Созвон"_s, u"call"_s);
    const QString journal = *CallCues::journalPath(meeting);
    // A folder where the file should be: it exists and cannot be read as a file.
    ASSERT_TRUE(QDir().mkpath(journal));
    CallCues::applyCueJournal(meeting, 20, std::nullopt, reader({CallCues::Outcome::None{}}));
    EXPECT_EQ(reads, 0);
    EXPECT_TRUE(QFileInfo::exists(journal));
    ASSERT_EQ(lifecycle.size(), 1);
    EXPECT_TRUE(lifecycle.first().startsWith(u"РАЗМЕТКА СЕРВИСА журнал не читается встреча="_s + uuidText(meeting.id())));
    EXPECT_TRUE(lifecycle.first().endsWith(u" — журнал оставлен"_s));
}
