#include "appstate/ScreenGrab.h"

#include <QCoroDBusPendingCall>
#include <QCoroSignal>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <QVariantMap>

#include <zlib.h>

using namespace Qt::StringLiterals;

namespace sayloom::ScreenGrab {

namespace {

const QString notFound = u"Дисплей для снимка не найден."_s;

QScreen *screenWithID(quint32 id)
{
    for (QScreen *screen : QGuiApplication::screens())
        if (displayID(*screen) == id)
            return screen;
    return nullptr;
}

// Receives the portal's answer to one request.
class PortalResponse : public QObject {
    Q_OBJECT
public:
    std::optional<std::pair<uint, QVariantMap>> answer;

public Q_SLOTS:
    void response(uint code, const QVariantMap &results)
    {
        answer = std::pair(code, results);
        Q_EMIT answered();
    }

Q_SIGNALS:
    void answered();
};

QCoro::Task<std::variant<QImage, QString>> grabThroughPortal(QScreen *screen)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString token = u"sayloom"_s + QUuid::createUuid().toString(QUuid::Id128);
    QString sender = bus.baseService().mid(1).replace(u'.', u'_');
    const QString handle = u"/org/freedesktop/portal/desktop/request/"_s + sender + u'/' + token;
    PortalResponse response;
    bus.connect(u"org.freedesktop.portal.Desktop"_s, handle, u"org.freedesktop.portal.Request"_s, u"Response"_s, &response,
                SLOT(response(uint, QVariantMap)));
    QDBusMessage call = QDBusMessage::createMethodCall(u"org.freedesktop.portal.Desktop"_s, u"/org/freedesktop/portal/desktop"_s,
                                                       u"org.freedesktop.portal.Screenshot"_s, u"Screenshot"_s);
    QVariantMap options;
    options.insert(u"handle_token"_s, token);
    options.insert(u"interactive"_s, false);
    call << QString() << options;
    QDBusPendingCall pending = bus.asyncCall(call);
    const QDBusMessage sent = co_await pending;
    if (sent.type() == QDBusMessage::ErrorMessage)
        co_return std::variant<QImage, QString>(u"Снимок экрана недоступен: "_s + sent.errorMessage());
    if (!response.answer)
        co_await qCoro(&response, &PortalResponse::answered);
    const auto [code, results] = *response.answer;
    if (code != 0)
        co_return std::variant<QImage, QString>(u"Снимок экрана отменён или запрещён."_s);
    const QImage whole(QUrl(results.value(u"uri"_s).toString()).toLocalFile());
    if (whole.isNull())
        co_return std::variant<QImage, QString>(u"Снимок экрана не удалось прочитать."_s);
    // The portal gives the whole desktop; the screen's part of it at device pixels.
    const QRect area = screen->geometry();
    const qreal scale = screen->devicePixelRatio();
    const QRect pixels(QPoint(int(area.x() * scale), int(area.y() * scale)), QSize(int(area.width() * scale), int(area.height() * scale)));
    co_return std::variant<QImage, QString>(whole.copy(pixels.intersected(whole.rect())));
}

std::function<void()> &privacyHide()
{
    static std::function<void()> hook;
    return hook;
}
std::function<void()> &privacyRestore()
{
    static std::function<void()> hook;
    return hook;
}

// Hides our private windows for the life of one capture.
class PrivateWindowsHidden {
public:
    PrivateWindowsHidden()
    {
        if (privacyHide()) {
            privacyHide()();
            QGuiApplication::sync();
        }
    }
    ~PrivateWindowsHidden()
    {
        if (privacyRestore())
            privacyRestore()();
    }
};

} // namespace

void setPrivacyHooks(std::function<void()> hide, std::function<void()> restore)
{
    privacyHide() = std::move(hide);
    privacyRestore() = std::move(restore);
}

quint32 displayID(const QScreen &screen)
{
    const QByteArray name = screen.name().toUtf8();
    return quint32(crc32(0L, reinterpret_cast<const Bytef *>(name.constData()), uInt(name.size())));
}

QList<DisplayInfo> availableScreens()
{
    QList<DisplayInfo> screens;
    for (QScreen *screen : QGuiApplication::screens()) {
        const QString model = QString(screen->manufacturer() + u' ' + screen->model()).trimmed();
        screens.append({displayID(*screen), model.isEmpty() ? screen->name() : model});
    }
    return screens;
}

QCoro::Task<std::variant<QImage, QString>> grab(quint32 id)
{
    QScreen *screen = screenWithID(id);
    if (!screen)
        co_return std::variant<QImage, QString>(notFound);
    PrivateWindowsHidden hidden;
    if (QGuiApplication::platformName().startsWith(u"wayland"_s)) {
        std::variant<QImage, QString> image = co_await grabThroughPortal(screen);
        co_return image;
    }
    const QPixmap pixmap = screen->grabWindow(0);
    if (pixmap.isNull())
        co_return std::variant<QImage, QString>(u"Не удалось снять изображение экрана."_s);
    co_return std::variant<QImage, QString>(pixmap.toImage());
}

} // namespace sayloom::ScreenGrab

#include "ScreenGrab.moc"
