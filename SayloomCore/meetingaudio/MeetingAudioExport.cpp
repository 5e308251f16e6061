#include "meetingaudio/MeetingAudioExport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <cstring>

using namespace Qt::StringLiterals;

namespace sayloom {

void MeetingAudioExport::exportToFile(const MeetingAudioExportRequest &request, const QString &destination,
                                      const MeetingAudioMixdown::Progress &progress, const CancellationToken &token)
{
    const QString staging = QFileInfo(destination).absoluteDir().filePath(
        u".sayloom-export-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + u".m4a"_s);
    try {
        MeetingAudioMixdown::exportMeeting(request.mic, request.system, staging, request.metadata, request.gate, progress,
                                           token);
        if (std::rename(QFile::encodeName(staging).constData(), QFile::encodeName(destination).constData()) != 0)
            throw SimpleError(u"Не удалось сохранить файл "_s + destination + u": "_s
                              + QString::fromLocal8Bit(std::strerror(errno)) + u'.');
    } catch (...) {
        QFile::remove(staging);
        throw;
    }
}

} // namespace sayloom
