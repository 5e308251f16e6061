#include "SharedDirectorySettings.h"

#include "keychain/Keychain.h"
#include "settings/AppSettings.h"
#include "settings/SettingsStore.h"
#include "shareddirectory/DirectoryCrypto.h"

#include <QUuid>

using namespace Qt::StringLiterals;

namespace sayloom::SharedDirectorySettings {

bool enabled()
{
    return AppSettings::store().boolValue(enabledKey);
}

QString repoURL()
{
    return AppSettings::store().string(repoURLKey).value_or(QString());
}

bool autoPublish()
{
    return SettingsStore::exactBool(AppSettings::store().object(autoPublishKey)).value_or(true);
}

bool publishConsent()
{
    return AppSettings::store().boolValue(publishConsentKey);
}

void setPublishConsent(bool consent)
{
    AppSettings::store().setBool(publishConsentKey, consent);
}

QStringList optOut()
{
    return AppSettings::store().stringList(optOutKey).value_or(QStringList());
}

std::optional<QDateTime> lastSync()
{
    return AppSettings::store().date(lastSyncKey);
}

void setLastSync(const QDateTime &time)
{
    AppSettings::store().setObject(lastSyncKey, time);
}

std::optional<QString> storedContributorID()
{
    const std::optional<QString> stored = AppSettings::store().string(contributorIDKey);
    if (!stored || stored->isEmpty())
        return std::nullopt;
    return stored;
}

QString contributorID()
{
    if (const std::optional<QString> stored = storedContributorID())
        return *stored;
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    AppSettings::store().setString(contributorIDKey, id);
    return id;
}

std::optional<QString> teamKey()
{
    const std::optional<QString> key = Keychain::string(teamKeyAccount);
    if (!key || key->isEmpty())
        return std::nullopt;
    return key;
}

KeyEntry storeTeamKey(const QString &text)
{
    const QString key = text.trimmed();
    if (key.isEmpty())
        return KeyEntry::empty;
    if (!DirectoryCrypto::isAcceptableTeamKey(key))
        return KeyEntry::refused;
    return Keychain::set(key, teamKeyAccount) ? KeyEntry::stored : KeyEntry::failed;
}

QString workingCopyFolder()
{
    return AppSettings::applicationSupportDirectory() + u"/Sayloom/shared-directory"_s;
}

} // namespace sayloom::SharedDirectorySettings
