#include "settingswindow/PermissionsPane.h"

#include "interfacekit/KitStyle.h"
#include "roster/CallAppDisplayName.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace sayloom {

PermissionsPane::PermissionsPane(PermissionsModel::Probe probe, QWidget *parent)
    : SettingsForm(u"Разрешения"_s, parent), m_model(new PermissionsModel(std::move(probe), this))
{
    setObjectName(u"permissionsPane"_s);
    QGroupBox *section = addSection(u"Разрешения"_s);
    QVBoxLayout *layout = layoutOf(section);
    m_microphone = addRow(layout, u"microphone"_s, u"audio-input-microphone"_s, u"Микрофон"_s,
                          u"Запись вашего голоса."_s);
    m_screen = addRow(layout, u"screenRecording"_s, u"camera-photo"_s, u"Запись экрана"_s,
                      u"Снимки окна звонка; звук собеседников записывается без разрешения."_s);
    m_callWindow = addRow(layout, u"callWindowReading"_s, u"preferences-desktop-accessibility"_s,
                          u"Чтение окна звонка"_s,
                          u"Кто говорит — по плиткам окна «"_s + callAppDisplayName + u"» (специальные возможности)."_s);
    layout->addWidget(note(u"Без микрофона запишется только сторона собеседников. Запись экрана и чтение окна звонка "
                           u"нужны лишь для снимков и имён говорящих."_s));
    finish();

    connect(m_microphone.button, &QPushButton::clicked, this, [this] { m_model->openMicrophoneSettings(); });
    connect(m_screen.button, &QPushButton::clicked, this, [this] { m_model->requestScreenRecording(); });
    connect(m_callWindow.button, &QPushButton::clicked, this, [this] { m_model->enableCallWindowReading(); });
    connect(m_model, &PermissionsModel::changed, this, &PermissionsPane::showStates);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            m_model->refresh();
    });
    showStates();
}

PermissionsPane::Row PermissionsPane::addRow(QVBoxLayout *layout, const QString &name, const QString &iconName,
                                             const QString &title, const QString &subtitle)
{
    auto *row = new QWidget;
    row->setObjectName(name);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 2, 0, 2);
    line->setSpacing(12);
    auto *icon = new QLabel;
    icon->setFixedWidth(22);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(themeSymbol({iconName}, KitColors::brandTeal(palette()), 18));
    line->addWidget(icon);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new QLabel(title));
    auto *sub = new QLabel(subtitle);
    sub->setWordWrap(true);
    sub->setFont(TextStyles::font(TextStyle::caption));
    KitColors::setTextColor(sub, KitColors::secondary(sub->palette()));
    texts->addWidget(sub);
    line->addLayout(texts, 1);
    Row result;
    result.badge = new PermissionBadge(PermissionState::notDetermined);
    line->addWidget(result.badge);
    result.button = new QPushButton;
    result.button->setObjectName(u"action"_s);
    line->addWidget(result.button);
    layout->addWidget(row);
    return result;
}

void PermissionsPane::showStates()
{
    const auto show = [](Row &row, PermissionState state, const QString &title) {
        row.badge->setState(state);
        row.button->setText(title);
        row.button->setVisible(!title.isEmpty());
    };
    const PermissionState microphone = m_model->microphone();
    show(m_microphone, microphone, microphone == PermissionState::denied ? u"Открыть настройки"_s : QString());
    // The portal may be asked again after a refusal.
    const PermissionState screen = m_model->screenRecording();
    show(m_screen, screen, screen == PermissionState::granted ? QString() : u"Запросить"_s);
    const PermissionState reading = m_model->callWindowReading();
    show(m_callWindow, reading, reading == PermissionState::notDetermined ? u"Включить"_s : QString());
}

} // namespace sayloom
