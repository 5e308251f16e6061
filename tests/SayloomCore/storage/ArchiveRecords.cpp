#include "ArchiveRecords.h"

#include "storage/PersistenceController.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace sayloom::testing {

Meeting testMeeting(const QString &title, Date startedAt, const QString &processingState, std::optional<QString> audioFolder)
{
    return Meeting(QUuid::createUuid(), title, startedAt, 60.0, processingState, audioFolder);
}

Utterance testLine(const QString &text, const Meeting &meeting)
{
    Utterance line(QUuid::createUuid(), 0.0, 1.0, text);
    line.setMeeting(meeting);
    return line;
}

Attachment testAttachment(const QUuid &id, const QString &fileName, qint64 byteSize)
{
    return Attachment(id, fileName, fileName, byteSize, Date(1.7e9), Date(1.7e9));
}

Schema archiveTestSchema()
{
    return PersistenceController::schema();
}

DataFolder::DataFolder()
{
    m_dataDir = m_parent.filePath(u"Data"_s);
    AppSettings::StorageLocation::setCustomDataDirectory(m_dataDir);
}

DataFolder::~DataFolder()
{
    AppSettings::StorageLocation::setCustomDataDirectory(std::nullopt);
}

QString DataFolder::file(const QString &relative) const
{
    return QDir(m_dataDir).filePath(relative);
}

} // namespace sayloom::testing
