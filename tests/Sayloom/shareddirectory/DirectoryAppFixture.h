#pragma once

// What the directory service's and views' tests share: a real store, the service over it, a bare
// repository as the team's remote with other installations publishing into it, and lookups of
// visible controls.

#include "../../SayloomCore/shareddirectory/DirectoryFixtures.h"
#include "../../SayloomCore/shareddirectory/GitFixture.h"
#include "ArchiveFixture.h"

#include "keychain/Keychain.h"
#include "settings/AppSettings.h"
#include "settings/SettingsStore.h"
#include "shareddirectory/SharedDirectoryExchange.h"
#include "shareddirectory/SharedDirectoryService.h"
#include "shareddirectory/SharedDirectorySettings.h"

#include <QAbstractButton>
#include <QDir>
#include <QKeyEvent>
#include <QWidget>

namespace sayloom::testing {

inline const QString teamKey = QStringLiteral("ABCD-EFGH-IJKL-MNOP-QRST-UVWX-YZ23-4567");

class DirectoryAppTest : public GitFixture {
protected:
    AppSettings::StoreOverride settings;
    ArchiveFixture archive;
    QString bare = makeBare();
    SharedDirectoryService service{archive.context()};

    void SetUp() override
    {
        Keychain::set(QString(), SharedDirectorySettings::teamKeyAccount);
        // The working copy lives in the run's folder, shared by the tests of this program.
        QDir(SharedDirectorySettings::workingCopyFolder()).removeRecursively();
    }
    void TearDown() override { Keychain::set(QString(), SharedDirectorySettings::teamKeyAccount); }

    void configure()
    {
        settings.store().setBool(SharedDirectorySettings::enabledKey, true);
        settings.store().setString(SharedDirectorySettings::repoURLKey, bare);
        Keychain::set(teamKey, SharedDirectorySettings::teamKeyAccount);
    }

    // Another installation names people with these prints and publishes them.
    void publishFrom(const QString &contributor, const QList<std::pair<QString, QList<QList<float>>>> &people)
    {
        ArchiveFixture other;
        for (const auto &[name, prints] : people) {
            QList<Voiceprint> voiceprints;
            for (const QList<float> &print : prints)
                voiceprints.append({print, std::nullopt});
            other.speaker(name, voiceprints);
        }
        other.context().save();
        SharedDirectoryExchange::sync(SharedDirectoryExchange::Tools::make(bare, teamKey, contributor, path(contributor)),
                                      SharedDirectoryStore::publishableSpeakers(other.context(), {}), Date::now());
    }

    // This installation's working copy takes in the directory, as an earlier sync would have left it.
    void receive()
    {
        SharedDirectoryExchange::sync(SharedDirectoryExchange::Tools::make(bare, teamKey, SharedDirectorySettings::contributorID(),
                                                                           SharedDirectorySettings::workingCopyFolder()),
                                      {}, Date::now());
    }
};

// The visible button (or check box) with this text or accessible name among the widget's children.
template<class Button = QAbstractButton>
Button *visibleButton(QWidget *parent, const QString &label)
{
    for (Button *button : parent->findChildren<Button *>()) {
        if ((button->text() == label || button->accessibleName() == label) && button->isVisibleTo(parent->window()))
            return button;
    }
    return nullptr;
}

inline void pressKey(QWidget *widget, Qt::Key key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &release);
}

} // namespace sayloom::testing
