#include "settingswindow/LaunchAtLoginRow.h"

#include "interfacekit/KitStyle.h"
#include "settingswindow/LaunchAtLogin.h"
#include "settingswindow/OnboardingFlow.h"

#include <QGuiApplication>
#include <QSignalBlocker>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace sayloom {

LaunchAtLoginRow::LaunchAtLoginRow(const QString &title, QWidget *parent) : QWidget(parent)
{
    setObjectName(u"launchAtLogin"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    m_toggle = new QCheckBox(title);
    m_toggle->setObjectName(u"toggle"_s);
    m_toggle->setToolTip(u"Sayloom будет запускаться автоматически при входе в систему — чтобы автозапись звонков "
                         u"работала без ручного старта приложения."_s);
    m_error = new QLabel;
    m_error->setObjectName(u"error"_s);
    m_error->setWordWrap(true);
    m_error->setFont(TextStyles::font(TextStyle::caption));
    KitColors::setTextColor(m_error, QColor(255, 59, 48));
    m_error->hide();
    layout->addWidget(m_toggle);
    layout->addWidget(m_error);
    refresh();
    connect(m_toggle, &QCheckBox::toggled, this, &LaunchAtLoginRow::change);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            refresh();
    });
}

void LaunchAtLoginRow::refresh()
{
    const QSignalBlocker blocker(m_toggle);
    m_toggle->setChecked(LaunchAtLogin::isEnabled());
}

void LaunchAtLoginRow::change(bool enabled)
{
    try {
        LaunchAtLogin::setEnabled(enabled);
        m_error->clear();
        m_error->hide();
    } catch (const Error &error) {
        m_error->setText(OnboardingFlow::loginItemErrorPrefix + error.message());
        m_error->show();
    }
    // The switch shows what the entry is now, not what was wished.
    refresh();
}

} // namespace sayloom
