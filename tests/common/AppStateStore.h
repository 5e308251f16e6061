#pragma once

#include "ArchiveFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>

namespace sayloom::testing {

// An archive with a recordings root beside its store file, for the application state's file and
// store work.
class AppStateStore : public ArchiveFixture {
public:
    AppStateStore() { QDir().mkpath(recordingsRoot()); }

    QString recordingsRoot() const { return folder() + QStringLiteral("/Recordings"); }
    // A place outside the recordings root.
    QString outside() const { return folder(); }

    // Every later save that deletes a row of the table fails.
    bool failDeletesOf(const QString &table) const
    {
        return runSql(QStringLiteral("CREATE TRIGGER refuse_%1 BEFORE DELETE ON %1 BEGIN SELECT RAISE(ABORT, 'refused'); END;")
                          .arg(table));
    }

    using ArchiveFixture::meeting;
    // A meeting of 2026-03-05 21:30 UTC, with its recording folder made when it has one.
    Meeting meeting(const QString &title, const std::optional<QString> &folder = std::nullopt)
    {
        Meeting meeting = ArchiveFixture::meeting(title, 1'772'746'200);
        meeting.setAudioFolder(folder);
        if (folder)
            QDir().mkpath(recordingsRoot() + QLatin1Char('/') + *folder);
        return meeting;
    }
    Utterance line(Meeting &meeting, double start, const QString &text = QStringLiteral("реплика"))
    {
        Utterance line(QUuid::createUuid(), start, start + 1, text);
        context().insert(line);
        line.setMeeting(meeting);
        return line;
    }

    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
    }
    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

} // namespace sayloom::testing
