#pragma once

#include <QDBusVariant>
#include <QObject>

#include <optional>

namespace sayloom {

// The desktop's "no animations" choice: the desktop portal's setting
// "org.gnome.desktop.interface" / "enable-animations" read over the session bus, followed as it
// changes. Where no portal answers, animations count as allowed. A test may set the value.
class ReduceMotion : public QObject {
    Q_OBJECT
public:
    static ReduceMotion &shared();

    bool isOn() const { return m_override.value_or(m_desktop); }
    // Tests: fixes the value (none: the desktop's again); announces a change.
    void setOverride(std::optional<bool> value);

Q_SIGNALS:
    void changed();

private Q_SLOTS:
    void settingChanged(const QString &group, const QString &key, const QDBusVariant &value);

private:
    ReduceMotion();
    void apply(bool reduce);

    bool m_desktop = false;
    std::optional<bool> m_override;
};

} // namespace sayloom
