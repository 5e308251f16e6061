#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace sayloom {

// What the first-run seeding needs of the settings store: the object under a key (none when
// absent), writing and removing, and every key visible through it.
class DefaultsStore {
public:
    virtual ~DefaultsStore() = default;
    virtual std::optional<QVariant> object(const QString &key) const = 0;
    virtual void setObject(const QString &key, const QVariant &value) = 0;
    virtual void removeObject(const QString &key) = 0;
    virtual QStringList keys() const = 0;
};

// Where an installation keeps its store file now, and where earlier versions kept it.
struct StoreFileLocations {
    QString storeFile;
    QString legacyStoreFile;
};

// Several settings changed their built-in default over time. Once per installation, before the
// store is opened, an installation that already has data or settings keeps its earlier behaviour
// written down explicitly; a new one only gets a mark that it started fresh.
namespace FirstRunDefaults {

enum class SeedDecision { existingInstall, freshInstall, alreadySeeded };

// Runs the seeding and the two clean-ups of old values. The graphical launch ignores the result.
SeedDecision seedFirstRunDefaults(DefaultsStore &store, const StoreFileLocations &files);

// A store file exists at the current location or else at the legacy one.
bool hasExistingStore(const StoreFileLocations &files);
// Some key begins with "sayloom." but not with "sayloom.defaults.".
bool hasOwnSettings(const DefaultsStore &store);

// The built-in summary prompts of earlier versions: a stored prompt equal to one of them is not
// the user's own text.
const QStringList &retiredSummaryPrompts();

} // namespace FirstRunDefaults

} // namespace sayloom
