#pragma once

// Small record types named like the archive's own (Meeting, Utterance, Speaker, Attachment), with
// the properties the store lifecycle reads, for tests that need a store on disk.

#include "settings/AppSettings.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "store/Record.h"

#include <QTemporaryDir>
#include <QUuid>

namespace sayloom::testing {

class Meeting : public Record {
public:
    enum Property { Id, Title, StartedAt, ProcessingState, AudioFolder, Utterances };
    static const EntitySchema &schemaMetadata();
    Meeting(QString title, Date startedAt, QString processingState, std::optional<QString> audioFolder = {});
    explicit Meeting(std::shared_ptr<BackingData> data) : Record(std::move(data)) {}
    QString title() const { return get<QString>(Title); }
    std::optional<QString> audioFolder() const { return get<std::optional<QString>>(AudioFolder); }
};

class Utterance : public Record {
public:
    enum Property { Id, Text, MeetingRef };
    static const EntitySchema &schemaMetadata();
    Utterance(QString text, const Meeting &meeting);
    explicit Utterance(std::shared_ptr<BackingData> data) : Record(std::move(data)) {}
};

class Speaker : public Record {
public:
    enum Property { Id, Name };
    static const EntitySchema &schemaMetadata();
    explicit Speaker(QString name);
    explicit Speaker(std::shared_ptr<BackingData> data) : Record(std::move(data)) {}
};

class Attachment : public Record {
public:
    enum Property { Id, FileName, ByteSize, MeetingRef };
    static const EntitySchema &schemaMetadata();
    Attachment(QUuid id, QString fileName, qint64 byteSize);
    explicit Attachment(std::shared_ptr<BackingData> data) : Record(std::move(data)) {}
};

Schema archiveTestSchema();

// A custom data folder inside a temporary folder, in force for the life of the object, with the
// settings of the test in memory.
class DataFolder {
public:
    DataFolder();
    ~DataFolder();
    const QString &path() const { return m_dataDir; }
    QString file(const QString &relative) const;
    QString parent() const { return m_parent.path(); }

private:
    AppSettings::StoreOverride m_settings;
    QTemporaryDir m_parent;
    QString m_dataDir;
};

} // namespace sayloom::testing
