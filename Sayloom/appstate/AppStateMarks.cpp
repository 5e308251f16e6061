// Marks of the meeting being recorded (bookmarks and screenshots) and the state's notices.

#include "AppState.h"

#include "appstate/ScreenGrab.h"
#include "foundation/UuidText.h"
#include "models/BackgroundWork.h"
#include "records/Records.h"
#include "settings/AppSettings.h"
#include "storage/OwnerOnlyFiles.h"
#include "store/ModelContext.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>


using namespace Qt::StringLiterals;

namespace sayloom {

namespace {

const QString screenshotFailedTitle = u"Не удалось сделать снимок экрана"_s;

// Writes the PNG owner-only ("shots" 0700, the file 0600, like the tracks); an error text or none.
std::optional<QString> writeShot(const QImage &image, const QString &path)
{
    if (!OwnerOnlyFiles::makeFolder(QFileInfo(path).absolutePath()))
        return u"Не удалось создать папку для снимков."_s;
    if (!OwnerOnlyFiles::createNewFile(path))
        return u"Не удалось создать файл снимка."_s;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || !image.save(&file, "PNG") || !file.flush()) {
        file.remove();
        return u"Не удалось закодировать снимок."_s;
    }
    return std::nullopt;
}

} // namespace

bool AppState::addBookmark(BookmarkKind kind, const QString &note)
{
    if (!m_recordingMeeting || !m_recordingMeeting->isLive() || !m_recordingStartedAt)
        return false;
    const Date now = m_options.now();
    Bookmark bookmark(QUuid::createUuid(), std::max(0.0, now.secondsSince1970() - m_recordingStartedAt->secondsSince1970()), kind,
                      note, now);
    mainContext().insert(bookmark);
    bookmark.setMeeting(*m_recordingMeeting);
    saveOnRecordingRoad(u"закладка встречи "_s + uuidText(m_recordingMeeting->id()));
    return true;
}

QCoro::Task<> AppState::captureScreenshot(quint32 displayID)
{
    if (!m_recordingMeeting || !m_recordingMeeting->isLive() || !m_recordingStartedAt || !m_recordingMeeting->audioFolder())
        co_return;
    const std::optional<QString> folder = m_recordingMeeting->recordingFolderPath(AppSettings::StorageLocation::current().recordingsRoot);
    if (!folder)
        co_return;
    const double offset = std::max(0.0, m_options.now().secondsSince1970() - m_recordingStartedAt->secondsSince1970());
    const QUuid meetingID = m_recordingMeeting->id();
    QPointer<AppState> self(this);

    std::variant<QImage, QString> grabbed;
    if (m_options.grabDisplay) {
        std::function<QCoro::Task<std::variant<QImage, QString>>(quint32)> grab = m_options.grabDisplay;
        grabbed = co_await grab(displayID);
    } else {
        grabbed = co_await ScreenGrab::grab(displayID);
    }
    if (!self)
        co_return;
    if (const QString *failure = std::get_if<QString>(&grabbed)) {
        presentError(*failure, screenshotFailedTitle);
        co_return;
    }
    if (m_recordingMeetingID != meetingID)
        co_return;

    const QString fileName = Screenshot::newImageFileName();
    const QString path = *folder + u'/' + fileName;
    const QImage image = std::get<QImage>(grabbed);
    auto job = [image, path] { return writeShot(image, path); };
    const std::optional<QString> failure = co_await runInBackground(std::move(job));
    if (!self)
        co_return;
    if (failure) {
        presentError(*failure, screenshotFailedTitle);
        co_return;
    }
    if (m_recordingMeetingID != meetingID || !m_recordingMeeting || !m_recordingMeeting->isLive()) {
        QFile::remove(path);
        co_return;
    }
    Screenshot screenshot(QUuid::createUuid(), offset, fileName, m_options.now());
    mainContext().insert(screenshot);
    screenshot.setMeeting(*m_recordingMeeting);
    saveOnRecordingRoad(u"снимок экрана встречи "_s + uuidText(meetingID));
}

void AppState::presentNotice(const QString &title, const QString &text)
{
    if (m_options.presentNotice) {
        m_options.presentNotice(title, text);
        return;
    }
    if (!m_options.headless && qobject_cast<QGuiApplication *>(QCoreApplication::instance())
        && QGuiApplication::applicationState() != Qt::ApplicationActive) {
        deferNotice(title, text);
        return;
    }
    showAlert(false, title, text);
}

} // namespace sayloom
