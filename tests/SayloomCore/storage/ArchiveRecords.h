#pragma once

// The archive's records as the store lifecycle tests make them, and a data folder of their own.

#include "records/Records.h"
#include "settings/AppSettings.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"

#include <QTemporaryDir>
#include <QUuid>

namespace sayloom::testing {

Meeting testMeeting(const QString &title, Date startedAt, const QString &processingState,
                    std::optional<QString> audioFolder = {});
Utterance testLine(const QString &text, const Meeting &meeting);
Attachment testAttachment(const QUuid &id, const QString &fileName, qint64 byteSize);

// The archive's schema, as the store controller opens it.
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
