#include "journal/TalkHintJournal.h"

#include "foundation/Actor.h"
#include "settings/AppSettings.h"
#include "storage/AdvisoryFileLock.h"
#include "storage/LogFileAppend.h"
#include "storage/OwnerOnlyFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace sayloom::TalkHintJournal {

std::function<Date()> now = [] { return Date::now(); };

QString defaultURL()
{
    return QDir(AppSettings::StorageLocation::current().dataDir).filePath(fileName);
}

namespace {

constexpr int attemptLimit = 3;

QString siblingPath(const QString &path, const QString &name)
{
    return QFileInfo(path).dir().filePath(name);
}

// The process-wide write lock together with an advisory lock on ".talk-hints.jsonl.lock" beside
// the journal, which other processes writing the same journal take too. Without a lock file (no
// folder) only the process-wide lock is held.
class JournalLock {
public:
    explicit JournalLock(const QString &journalPath)
        : m_guard(mutex()), m_file(siblingPath(journalPath, u".talk-hints.jsonl.lock"_s))
    {
    }
    JournalLock(const JournalLock &) = delete;
    JournalLock &operator=(const JournalLock &) = delete;

private:
    static std::mutex &mutex()
    {
        static std::mutex lock;
        return lock;
    }
    std::lock_guard<std::mutex> m_guard;
    AdvisoryFileLock m_file;
};

std::optional<QByteArray> readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

// An existing journal left readable by others is narrowed to its owner.
void keepOwnerOnly(const QString &path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) == 0 && (status.st_mode & 0077) != 0)
        OwnerOnlyFiles::restrictFile(path);
}

// The pieces between line feeds, without empty ones; a piece keeps any carriage return.
QList<QByteArray> splitLines(const QByteArray &bytes)
{
    QList<QByteArray> pieces;
    qsizetype from = 0;
    while (from < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', from);
        if (end < 0)
            end = bytes.size();
        if (end > from)
            pieces.append(bytes.mid(from, end - from));
        from = end + 1;
    }
    return pieces;
}

bool isValidUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(bytes);
    return !decoder.hasError();
}

bool writeNewFile(const QString &path, const QByteArray &content)
{
    ::unlink(QFile::encodeName(path).constData());
    if (!OwnerOnlyFiles::createNewFile(path))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const bool written = file.write(content) == content.size() && file.flush();
    file.close();
    return written && file.error() == QFileDevice::NoError;
}

} // namespace

void append(const Line &line, const QString &path)
{
    const std::optional<QByteArray> bytes = encodeLine(line);
    if (!bytes)
        return;
    JournalLock lock(path);
    LogFileAppend::append(*bytes, path, true);
    keepOwnerOnly(path);
}

QList<Line> read(const QString &path)
{
    const std::optional<QByteArray> bytes = readAll(path);
    if (!bytes)
        return {};
    QList<Line> lines;
    for (QByteArray piece : splitLines(*bytes)) {
        if (piece.endsWith('\r'))
            piece.chop(1);
        if (piece.isEmpty() || !isValidUtf8(piece))
            continue;
        if (std::optional<Line> line = decodeLine(piece))
            lines.append(std::move(*line));
    }
    return lines;
}

KeptLines dropLines(const QByteArray &bytes, const QList<QByteArray> &markers)
{
    KeptLines kept;
    for (const QByteArray &piece : splitLines(bytes)) {
        if (piece == "\r")
            continue;   // a blank line of a file with carriage returns
        bool marked = false;
        for (const QByteArray &marker : markers) {
            if (piece.contains(marker)) {
                marked = true;
                break;
            }
        }
        if (marked)
            kept.changed = true;
        else
            kept.lines.append(piece);
    }
    return kept;
}

void rewriteWithout(const QSet<QUuid> &meetingIDs, const QString &path, const std::function<void()> &betweenReads)
{
    const QList<QByteArray> markers = meetingMarkers(meetingIDs);
    if (markers.isEmpty())
        return;
    for (int attempt = 0; attempt < attemptLimit; ++attempt) {
        const std::optional<QByteArray> first = readAll(path);
        if (!first)
            return;
        const QByteArray prefix = first->left(first->lastIndexOf('\n') + 1);
        const KeptLines head = dropLines(prefix, markers);
        if (betweenReads)
            betweenReads();

        JournalLock lock(path);
        const std::optional<QByteArray> second = readAll(path);
        if (!second || !second->startsWith(prefix))
            continue;
        const KeptLines tail = dropLines(second->mid(prefix.size()), markers);
        if (!head.changed && !tail.changed)
            return;
        QByteArray content;
        for (const QList<QByteArray> *lines : {&head.lines, &tail.lines}) {
            for (const QByteArray &line : *lines) {
                content += line;
                content += '\n';
            }
        }
        const QString temporary = siblingPath(path, u".talk-hints.jsonl.tmp"_s);
        if (!writeNewFile(temporary, content)) {
            QFile::remove(temporary);
            return;
        }
        if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0)
            QFile::remove(temporary);
        return;
    }
}

QFuture<void> purge(const QSet<QUuid> &meetingIDs, const QString &path)
{
    if (meetingIDs.isEmpty())
        return QtFuture::makeReadyFuture();
    static Actor *queue = new Actor(u"sayloom.talk-hints.purge"_s);   // lives as long as the process
    return queue->post([meetingIDs, path] { rewriteWithout(meetingIDs, path); });
}

} // namespace sayloom::TalkHintJournal
