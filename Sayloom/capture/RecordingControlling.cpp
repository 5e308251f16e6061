#include "capture/RecordingControlling.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sayloom {

namespace {

QString recordingErrorText(RecordingError::Case value)
{
    switch (value) {
    case RecordingError::Case::noDisplay:
        return QStringLiteral("Не найден дисплей для захвата системного звука.");
    case RecordingError::Case::screenPermissionDenied:
        return QStringLiteral("Нет доступа к записи экрана. Разрешите его в системных настройках, затем перезапустите "
                              "Sayloom.");
    case RecordingError::Case::noOutputDevice:
        return QStringLiteral("Не найдено устройство вывода звука, с которого можно записать системный звук.");
    case RecordingError::Case::soundServerUnavailable:
        return QStringLiteral("Звуковой сервер недоступен — системный звук записать нельзя. Проверьте, что PulseAudio "
                              "или PipeWire запущен.");
    }
    return {};
}

QString systemErrorText(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

} // namespace

RecordingError::RecordingError(Case value) : Error(recordingErrorText(value)), m_case(value) {}

namespace RecordingFolder {

NotWritable::NotWritable(QString path, QString reason)
    : Error(QStringLiteral("В папку записи нельзя записать файлы (%1). Звонок не записался бы — проверьте права на %2 "
                           "и место на диске.")
                .arg(reason, path)),
      m_path(std::move(path)), m_reason(std::move(reason))
{
}

InvalidName::InvalidName(const QString &name)
    : Error(QStringLiteral("Недопустимое имя папки записи: «%1».").arg(name))
{
}

bool isSafeFolderName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

QString folderPath(const QString &root, const QString &name)
{
    if (!isSafeFolderName(name))
        throw InvalidName(name);
    return QDir(root).filePath(name);
}

void ensureWritable(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat status {};
    if (::lstat(native.constData(), &status) != 0) {
        // Missing: create it and its parents, owner-only.
        QString built;
        const QStringList parts = QDir::cleanPath(path).split(QLatin1Char('/'));
        for (int i = 0; i < parts.size(); ++i) {
            built += (i == 0 ? parts[i] : QLatin1Char('/') + parts[i]);
            if (built.isEmpty())
                continue;
            const QByteArray step = QFile::encodeName(built);
            if (::mkdir(step.constData(), 0700) != 0 && errno != EEXIST)
                throw SimpleError(QStringLiteral("Не удалось создать папку записи %1: %2.").arg(built, systemErrorText(errno)));
        }
        if (::lstat(native.constData(), &status) != 0)
            throw SimpleError(QStringLiteral("Не удалось создать папку записи %1: %2.").arg(path, systemErrorText(errno)));
    }
    if (S_ISLNK(status.st_mode))
        throw NotWritable(path, QStringLiteral("это символическая ссылка"));
    if (!S_ISDIR(status.st_mode))
        throw SimpleError(QStringLiteral("Не удалось создать папку записи %1: на её месте файл.").arg(path));
    if ((status.st_mode & 0700) != 0700)
        ::chmod(native.constData(), (status.st_mode & 07777) | 0700);

    const QByteArray probe = QFile::encodeName(QDir(path).filePath(QStringLiteral(".sl-write-probe")));
    const int descriptor = ::open(probe.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0)
        throw NotWritable(path, systemErrorText(errno));
    const ssize_t written = ::write(descriptor, "ok", 2);
    const int writeError = errno;
    const int closed = ::close(descriptor);
    const int closeError = errno;
    if (written != 2 || closed != 0) {
        ::unlink(probe.constData());
        throw NotWritable(path, systemErrorText(written != 2 ? (written < 0 ? writeError : ENOSPC) : closeError));
    }
    if (::unlink(probe.constData()) != 0)
        throw NotWritable(path, systemErrorText(errno));
}

} // namespace RecordingFolder

int64_t CaptureStartLedger::begin()
{
    std::lock_guard guard(m_mutex);
    ++m_counter;
    m_inFlight = m_counter;
    return m_counter;
}

bool CaptureStartLedger::claim(int64_t token)
{
    std::lock_guard guard(m_mutex);
    return claimLocked(token);
}

bool CaptureStartLedger::claimLocked(int64_t token)
{
    if (m_inFlight == token) {
        m_inFlight.reset();
        return true;
    }
    return false;
}

bool CaptureStartLedger::abandon()
{
    std::lock_guard guard(m_mutex);
    if (!m_inFlight)
        return false;
    m_abandoned.insert(*m_inFlight);
    m_inFlight.reset();
    return true;
}

bool CaptureStartLedger::accepts(int64_t token) const
{
    std::lock_guard guard(m_mutex);
    return !m_abandoned.contains(token);
}

bool CaptureStartLedger::isInFlight(int64_t token) const
{
    std::lock_guard guard(m_mutex);
    return m_inFlight == token;
}

void CaptureStartLedger::clearIfInFlight(int64_t token)
{
    std::lock_guard guard(m_mutex);
    if (m_inFlight == token)
        m_inFlight.reset();
}

void QuitReply::answer(const QString &text)
{
    auto reply = std::move(m_reply);
    m_reply = nullptr;
    if (reply)
        reply(text);
}

namespace {
QCoro::Task<> runAndAnswer(std::function<QCoro::Task<>()> work, std::shared_ptr<QuitReply> reply,
                           QString answer = QStringLiteral("готово"))
{
    try {
        co_await work();
    } catch (...) {
    }
    reply->answer(answer);
}
} // namespace

void replyWhenDone(std::chrono::milliseconds deadline, std::function<QCoro::Task<>()> work,
                   std::shared_ptr<QuitReply> reply)
{
    auto *timer = new QTimer;
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, reply] {
        reply->answer(QStringLiteral("таймаут"));
        timer->deleteLater();
    });
    timer->start(deadline);
    runAndAnswer(std::move(work), reply);
}

void replyWhenDone(std::function<QCoro::Task<>()> deadline, std::function<QCoro::Task<>()> work,
                   std::shared_ptr<QuitReply> reply)
{
    runAndAnswer(std::move(deadline), reply, QStringLiteral("таймаут"));
    runAndAnswer(std::move(work), reply);
}

} // namespace sayloom
