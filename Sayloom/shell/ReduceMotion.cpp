#include "shell/ReduceMotion.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

using namespace Qt::StringLiterals;

namespace sayloom {

namespace {
const QString portalService = u"org.freedesktop.portal.Desktop"_s;
const QString portalPath = u"/org/freedesktop/portal/desktop"_s;
const QString settingsInterface = u"org.freedesktop.portal.Settings"_s;
const QString interfaceGroup = u"org.gnome.desktop.interface"_s;
const QString animationsKey = u"enable-animations"_s;

// The portal wraps the value in one or two variants.
QVariant unwrap(QVariant value)
{
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}
} // namespace

ReduceMotion &ReduceMotion::shared()
{
    static ReduceMotion *instance = new ReduceMotion;
    return *instance;
}

ReduceMotion::ReduceMotion()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    bus.connect(portalService, portalPath, settingsInterface, u"SettingChanged"_s, this,
                SLOT(settingChanged(QString, QString, QDBusVariant)));
    QDBusMessage read = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, u"Read"_s);
    read << interfaceGroup << animationsKey;
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(read), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        const QDBusPendingReply<QDBusVariant> reply = *watcher;
        if (!reply.isError()) {
            const QVariant value = unwrap(reply.value().variant());
            if (value.typeId() == QMetaType::Bool)
                apply(!value.toBool());
        }
        watcher->deleteLater();
    });
}

void ReduceMotion::settingChanged(const QString &group, const QString &key, const QDBusVariant &value)
{
    if (group != interfaceGroup || key != animationsKey)
        return;
    const QVariant plain = unwrap(value.variant());
    if (plain.typeId() == QMetaType::Bool)
        apply(!plain.toBool());
}

void ReduceMotion::apply(bool reduce)
{
    const bool before = isOn();
    m_desktop = reduce;
    if (isOn() != before)
        Q_EMIT changed();
}

void ReduceMotion::setOverride(std::optional<bool> value)
{
    const bool before = isOn();
    m_override = value;
    if (isOn() != before)
        Q_EMIT changed();
}

} // namespace sayloom
