#include "settingswindow/PermissionsModel.h"

#include "capture/PulseClient.h"
#include "foundation/Log.h"
#include "settings/AppSettings.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace sayloom {

namespace {

using PermissionStates::DisplayServer;

DisplayServer displayServer()
{
    const QString platform = QGuiApplication::platformName();
    if (platform.startsWith(u"wayland"_s))
        return DisplayServer::wayland;
    if (platform == u"xcb"_s)
        return DisplayServer::x11;
    // The offscreen platform of the tests and any other: what the session says.
    if (qEnvironmentVariable("XDG_SESSION_TYPE") == u"wayland"_s)
        return DisplayServer::wayland;
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        return DisplayServer::x11;
    return DisplayServer::other;
}

std::optional<bool> accessibilityEnabled()
{
    QDBusMessage call = QDBusMessage::createMethodCall(u"org.a11y.Bus"_s, u"/org/a11y/bus"_s,
                                                       u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
    call << u"org.a11y.Status"_s << u"IsEnabled"_s;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return reply.arguments().first().value<QDBusVariant>().variant().toBool();
}

// Listens for the portal's answer to one request and hands it on once.
class PortalResponse : public QObject {
    Q_OBJECT
public:
    explicit PortalResponse(std::function<void(bool)> done) : m_done(std::move(done)) {}

public Q_SLOTS:
    void response(uint code, const QVariantMap &results)
    {
        // The screenshot itself is not kept: the answer is all we wanted.
        const QUrl file(results.value(u"uri"_s).toString());
        if (file.isLocalFile())
            QFile::remove(file.toLocalFile());
        finish(code == 0);
    }

public:
    void finish(bool granted)
    {
        if (m_done) {
            auto done = std::move(m_done);
            m_done = {};
            done(granted);
        }
        deleteLater();
    }

private:
    std::function<void(bool)> m_done;
};

void requestPortalScreenshot(std::function<void(bool)> done)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString token = u"sayloom"_s + QUuid::createUuid().toString(QUuid::Id128);
    QString sender = bus.baseService().mid(1);
    sender.replace(u'.', u'_');
    const QString handle = u"/org/freedesktop/portal/desktop/request/"_s + sender + u'/' + token;
    auto *listener = new PortalResponse(std::move(done));
    bus.connect(u"org.freedesktop.portal.Desktop"_s, handle, u"org.freedesktop.portal.Request"_s, u"Response"_s,
                listener, SLOT(response(uint, QVariantMap)));
    QDBusMessage call = QDBusMessage::createMethodCall(u"org.freedesktop.portal.Desktop"_s,
                                                       u"/org/freedesktop/portal/desktop"_s,
                                                       u"org.freedesktop.portal.Screenshot"_s, u"Screenshot"_s);
    call << QString() << QVariantMap{{u"interactive"_s, true}, {u"handle_token"_s, token}};
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        Log::write(u"PermissionsModel", QString(u"запрос снимка через портал не прошёл: "_s + reply.errorMessage()));
        listener->finish(false);
    }
}

bool startSoundSettings()
{
    const QList<QStringList> candidates{
        {u"gnome-control-center"_s, u"sound"_s}, {u"pavucontrol"_s}, {u"pavucontrol-qt"_s},
        {u"systemsettings"_s, u"kcm_pulseaudio"_s}, {u"xfce4-pulseaudio-plugin"_s},
    };
    for (const QStringList &command : candidates) {
        const QString program = QStandardPaths::findExecutable(command.first());
        if (!program.isEmpty() && QProcess::startDetached(program, command.mid(1)))
            return true;
    }
    return false;
}

} // namespace

PermissionsModel::Probe PermissionsModel::desktopProbe()
{
    Probe probe;
    probe.read = [] {
        PermissionStates::Reading reading;
        try {
            PulseClient client(u"Sayloom permissions"_s);
            reading.soundServerReachable = true;
            for (const PulseClient::DeviceInfo &source : client.sources()) {
                if (source.monitorOfSink == PA_INVALID_INDEX)
                    reading.hasMicrophoneSource = true;
            }
        } catch (const std::exception &) {
            // An unreachable sound server: no microphone.
        }
        reading.displayServer = displayServer();
        reading.accessibilityEnabled = accessibilityEnabled();
        return reading;
    };
    probe.requestScreenshot = requestPortalScreenshot;
    probe.enableAccessibility = [] {
        QDBusMessage call = QDBusMessage::createMethodCall(u"org.a11y.Bus"_s, u"/org/a11y/bus"_s,
                                                           u"org.freedesktop.DBus.Properties"_s, u"Set"_s);
        call << u"org.a11y.Status"_s << u"IsEnabled"_s << QVariant::fromValue(QDBusVariant(true));
        return QDBusConnection::sessionBus().call(call, QDBus::Block, 3000).type() == QDBusMessage::ReplyMessage;
    };
    probe.openSoundSettings = startSoundSettings;
    return probe;
}

PermissionsModel::PermissionsModel(Probe probe, QObject *parent) : QObject(parent), m_probe(std::move(probe))
{
    refresh();
}

void PermissionsModel::refresh()
{
    const PermissionStates::Reading reading = m_probe.read ? m_probe.read() : PermissionStates::Reading{};
    SettingsStore &store = AppSettings::store();
    const bool allowed = PermissionStates::screenCaptureAllowed(
        reading, AppSettings::flagOff(PermissionStates::screenRecordingGrantedKey));
    if (allowed && !AppSettings::flagOff(PermissionStates::screenRecordingRequestedKey))
        store.setBool(PermissionStates::screenRecordingRequestedKey, true);
    const bool requested = AppSettings::flagOff(PermissionStates::screenRecordingRequestedKey);
    m_microphone = PermissionStates::microphone(reading);
    m_screenRecording = PermissionStates::screenRecording(allowed, requested);
    m_callWindowReading = PermissionStates::callWindowReading(reading);
    Q_EMIT changed();
}

void PermissionsModel::requestScreenRecording()
{
    AppSettings::store().setBool(PermissionStates::screenRecordingRequestedKey, true);
    if (m_probe.requestScreenshot) {
        QPointer<PermissionsModel> self(this);
        m_probe.requestScreenshot([self](bool granted) {
            if (granted)
                AppSettings::store().setBool(PermissionStates::screenRecordingGrantedKey, true);
            if (self)
                self->refresh();
        });
    }
    refresh();
}

void PermissionsModel::enableCallWindowReading()
{
    if (m_probe.enableAccessibility)
        m_probe.enableAccessibility();
    refresh();
}

bool PermissionsModel::openMicrophoneSettings()
{
    return m_probe.openSoundSettings && m_probe.openSoundSettings();
}

} // namespace sayloom

#include "PermissionsModel.moc"
