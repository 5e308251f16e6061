#pragma once

#include "settings/SettingsStore.h"

#include <nlohmann/json.hpp>

#include <map>
#include <mutex>

namespace sayloom {

// The user's settings on disk: one JSON file (normally "settings.json" in
// `$XDG_CONFIG_HOME/Sayloom/`) in which every value keeps its type, so that a Boolean false is
// not read back as the text "false" nor an integer as a floating-point number.
//
// The file is written whole after every change: into a temporary file created with owner-only
// permissions in the same folder, flushed to disk and renamed over the old file, so that a crash
// leaves either the old or the new settings. Writers in other processes are serialised with an
// advisory lock on a side file, and a change another process made is read in before the next read
// or write, so two processes do not undo each other's changes.
//
// Launch arguments given as the pair "-sayloom.<key>" and a value overlay the stored values for
// this run only: they are read first and never written to the file.
//
// A value in the file that cannot be read is kept as it stands and written back unchanged; a file
// that is not JSON at all is moved aside to "<name>.damaged" and the store starts empty.
class PersistentSettingsStore final : public SettingsStore {
    Q_OBJECT

public:
    explicit PersistentSettingsStore(QString filePath, QVariantMap launchArguments = {},
                                     QObject *parent = nullptr);
    ~PersistentSettingsStore() override;

    QString filePath() const { return m_filePath; }
    QVariantMap launchArguments() const;

    QVariant object(const QString &key) const override;
    void removeObject(const QString &key) override;
    void registerDefaults(const QVariantMap &defaults) override;
    QVariantMap dictionaryRepresentation() const override;
    QVariantMap persistentDomain() const override;
    void setPersistentDomain(const QVariantMap &values) override;
    void removePersistentDomain() override;

    // The overlay of the launch arguments: every "-sayloom.<key>" followed by a value. A value
    // "true" or "false" is a Boolean, a whole decimal number an integer, another decimal number a
    // floating-point number, anything else text.
    static QVariantMap parseLaunchArguments(const QStringList &arguments);
    // The launch arguments of this process, read from the kernel.
    static QStringList processArguments();

    // The typed JSON form of one value and back (none when the JSON is not a value of ours).
    static nlohmann::json encodeValue(const QVariant &value);
    static std::optional<QVariant> decodeValue(const nlohmann::json &json);

protected:
    void storeObject(const QString &key, const QVariant &value) override;

private:
    struct FileStamp {
        bool exists = false;
        qint64 inode = 0;
        qint64 size = 0;
        qint64 modifiedNanoseconds = 0;
        bool operator==(const FileStamp &) const = default;
    };

    FileStamp currentStamp() const;
    void reloadIfChangedLocked() const;
    void loadLocked() const;
    // Reads the file again under the writers' lock, applies the change and writes the file.
    template <typename Change>
    void modify(Change change);
    bool writeLocked(QString *failure);

    QString m_filePath;
    QVariantMap m_arguments;

    mutable std::mutex m_lock;
    mutable QVariantMap m_storage;
    mutable std::map<std::string, nlohmann::json> m_unreadable;
    mutable FileStamp m_loadedStamp;
    QVariantMap m_registered;
};

} // namespace sayloom
