#pragma once

#include "foundation/Error.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace sayloom {

// Raised when a value of a kind the settings cannot keep is written (anything but a Boolean,
// integer, floating-point number, text, list, dictionary, bytes or a point in time).
class SettingsError : public Error {
public:
    using Error::Error;
    static SettingsError unsupportedValue(const QString &key);
};

// The key-value settings store: typed values under text keys, with fallback values that can be
// registered and a change signal after every write or removal.
//
// A value is kept with its type: a QVariant holding bool, qlonglong, double, QString, QVariantList
// (or QStringList), QVariantMap, QByteArray or QDateTime. Integers of other widths are kept as
// qlonglong. An invalid QVariant means "no value".
//
// The typed reads follow the conversions of the usual defaults stores: `boolValue` of a
// non-zero number or of a true-like text ("YES", "true", "1" …) is true; `doubleValue` and
// `integerValue` read numbers and numeric texts; `string` reads texts and numbers; `stringList`
// answers only a list whose every element is a text; `data` only bytes. An absent key reads as
// false, 0, 0, no text, no list and no bytes.
//
// Every operation may be called from any thread; `changed` is emitted after the store's own lock
// has been released, on the writing thread.
class SettingsStore : public QObject {
    Q_OBJECT

public:
    explicit SettingsStore(QObject *parent = nullptr);
    ~SettingsStore() override;

    // The value for the key, or an invalid QVariant when there is none.
    virtual QVariant object(const QString &key) const = 0;
    // Stores a value (replacing any earlier one); an invalid QVariant removes the key.
    // Throws SettingsError for a value of a kind the store cannot keep.
    void setObject(const QString &key, const QVariant &value);
    virtual void removeObject(const QString &key) = 0;
    // Fallback values answered for keys without a stored value; never persisted; no signal.
    virtual void registerDefaults(const QVariantMap &defaults) = 0;
    // The registered values with the stored ones over them.
    virtual QVariantMap dictionaryRepresentation() const = 0;
    // Only the stored values (no registered fallbacks, no launch-argument overlay).
    virtual QVariantMap persistentDomain() const = 0;
    // Replace or empty the stored values at once; no signal.
    virtual void setPersistentDomain(const QVariantMap &values) = 0;
    virtual void removePersistentDomain() = 0;

    bool contains(const QString &key) const { return object(key).isValid(); }

    bool boolValue(const QString &key) const;
    double doubleValue(const QString &key) const;
    qint64 integerValue(const QString &key) const;
    std::optional<QString> string(const QString &key) const;
    std::optional<QStringList> stringList(const QString &key) const;
    std::optional<QByteArray> data(const QString &key) const;
    std::optional<QDateTime> date(const QString &key) const;

    void setBool(const QString &key, bool value) { setObject(key, QVariant(value)); }
    void setInteger(const QString &key, qint64 value) { setObject(key, QVariant(qlonglong(value))); }
    void setDouble(const QString &key, double value) { setObject(key, QVariant(value)); }
    void setString(const QString &key, const QString &value) { setObject(key, QVariant(value)); }
    void setStringList(const QString &key, const QStringList &value) { setObject(key, QVariant(value)); }
    void setData(const QString &key, const QByteArray &value) { setObject(key, QVariant(value)); }

    // The value in the form the store keeps it (see the class comment), or none when the store
    // cannot keep a value of this kind.
    static std::optional<QVariant> normalized(const QVariant &value);
    // Every value of the map in kept form; throws SettingsError naming the first key whose value
    // the store cannot keep.
    static QVariantMap normalizedValues(const QVariantMap &values);

    // Conversions of one stored object, shared by the typed reads above and by getters that
    // need "the object, if it is a Boolean" rather than the store's lenient conversions.
    static std::optional<bool> exactBool(const QVariant &value);     // a Boolean, or the number 0 or 1
    static std::optional<qint64> exactInteger(const QVariant &value); // an integer or an integral number
    static bool lenientBool(const QVariant &value);
    static double lenientDouble(const QVariant &value);
    static qint64 lenientInteger(const QVariant &value);

protected:
    // Keeps a value already in kept form under the key, replacing any earlier one; `setObject`
    // has checked it and emits `changed` afterwards.
    virtual void storeObject(const QString &key, const QVariant &value) = 0;

Q_SIGNALS:
    // Posted after every write or removal of a key (not after registering fallbacks or replacing
    // the whole domain).
    void changed();
};

} // namespace sayloom
