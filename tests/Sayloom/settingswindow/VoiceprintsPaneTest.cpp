#include "SettingsTestSupport.h"
#include "TestSupport.h"

#include "ArchiveFixture.h"
#include "recognition/SpeakerStore.h"
#include "settingswindow/VoiceprintsPane.h"

#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace sayloom;
using namespace sayloom::testing;
using namespace Qt::StringLiterals;
using Alert = VoiceprintTransfer::Alert;

namespace {

// The routines' dialogs answered by the test: file dialogs and alerts wait for a person.
struct Answers {
    QString path;
    QStringList savePanelMessages;
    QList<Alert> alerts;
    int snapshots = 0;

    VoiceprintRoutines::Interaction interaction()
    {
        VoiceprintRoutines::Interaction interaction;
        interaction.chooseSavePath = [this](const QString &suggested, const QString &message) {
            savePanelMessages.append(suggested + u'|' + message);
            return path;
        };
        interaction.chooseOpenPath = [this](const QString &) { return path; };
        interaction.showAlert = [this](const Alert &alert) { alerts.append(alert); };
        interaction.snapshot = [this] { ++snapshots; };
        return interaction;
    }
};

TEST(VoiceprintsPane, ExportedHereImportsIntoAnotherArchive)
{
    QTemporaryDir folder;
    Answers answers;
    answers.path = folder.filePath(u"voices.json"_s);

    ArchiveFixture source;
    source.speaker(u"Анна"_s, {{voice(1), std::nullopt}});
    Speaker owner = source.speaker(u"Я"_s, {{voice(2), std::nullopt}});
    owner.setIsLocalUser(true);
    source.context().save();
    VoiceprintsPane pane(source.context(), [&answers] { return answers.interaction(); });
    pane.resize(560, 300);
    pane.show();
    EXPECT_TRUE(keepSettingsScreenshot(pane, u"voiceprints"_s));
    pane.findChild<QPushButton *>(u"export"_s)->click();
    ASSERT_EQ(answers.savePanelMessages.size(), 1);
    EXPECT_TRUE(answers.savePanelMessages.first().startsWith(u"sayloom-voices-"_s));
    EXPECT_TRUE(answers.savePanelMessages.first().endsWith(u"чтобы поделиться им."_s));
    EXPECT_TRUE(answers.alerts.isEmpty());
    EXPECT_EQ(QFileInfo(answers.path).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);

    ArchiveFixture target;
    VoiceprintsPane other(target.context(), [&answers] { return answers.interaction(); });
    other.findChild<QPushButton *>(u"import"_s)->click();
    ASSERT_EQ(answers.alerts.size(), 1);
    EXPECT_EQ(answers.alerts.first().title, u"Импорт завершён"_s);
    EXPECT_EQ(answers.snapshots, 1);
    const auto container = target.openAgain();
    const QList<Speaker> named = SpeakerStore::namedPeople(container->mainContext());
    ASSERT_EQ(named.size(), 1);
    EXPECT_EQ(named.first().name(), u"Анна"_s);

    // A cancelled dialog does nothing at all.
    answers.path.clear();
    answers.alerts.clear();
    pane.findChild<QPushButton *>(u"export"_s)->click();
    other.findChild<QPushButton *>(u"import"_s)->click();
    EXPECT_TRUE(answers.alerts.isEmpty());
}

} // namespace
