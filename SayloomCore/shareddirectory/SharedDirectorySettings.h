#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace sayloom {

// The team directory's settings keys, its keychain account and its working copy, shared by the
// service, the settings pane and the command-line commands.
namespace SharedDirectorySettings {

inline const QString enabledKey = QStringLiteral("sayloom.sharedDirectory.enabled");
inline const QString repoURLKey = QStringLiteral("sayloom.sharedDirectory.repoURL");
inline const QString contributorIDKey = QStringLiteral("sayloom.sharedDirectory.contributorID");
inline const QString optOutKey = QStringLiteral("sayloom.sharedDirectory.optOut");
inline const QString autoPublishKey = QStringLiteral("sayloom.sharedDirectory.autoPublish");
inline const QString publishConsentKey = QStringLiteral("sayloom.sharedDirectory.publishConsent");
inline const QString lastSyncKey = QStringLiteral("sayloom.sharedDirectory.lastSync");
inline const QString dismissedKey = QStringLiteral("sayloom.sharedDirectory.dismissed");
inline const QString teamKeyAccount = QStringLiteral("shared-directory.teamKey");

bool enabled();
QString repoURL();            // empty when absent
bool autoPublish();           // true when absent or not a Boolean
bool publishConsent();
void setPublishConsent(bool consent);
QStringList optOut();
std::optional<QDateTime> lastSync();
void setLastSync(const QDateTime &time);
std::optional<QString> storedContributorID();
// The stored id, or a new lower-case UUID text that is stored first.
QString contributorID();
// The keychain's key; none when missing or empty.
std::optional<QString> teamKey();

// What became of a team key typed or created in the settings.
enum class KeyEntry { empty, refused, stored, failed };
inline const QString keyStoreFailure = QStringLiteral("Не удалось сохранить ключ команды в связке ключей.");
// Stores the text, without surrounding white space, as the team key when it is a key this program
// generates; an empty text stores nothing (the stored key stays), other text is refused.
KeyEntry storeTeamKey(const QString &text);
QString workingCopyFolder();

} // namespace SharedDirectorySettings

} // namespace sayloom
