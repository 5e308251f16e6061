#include "settingswindow/OnboardingSheet.h"

#include "interfacekit/KitStyle.h"
#include "recognition/SpeakerStore.h"
#include "settings/AppSettings.h"
#include "settingswindow/LaunchAtLoginRow.h"
#include "settingswindow/SettingsForm.h"

#include <QCheckBox>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace sayloom {

// ---- Dots -----------------------------------------------------------------------------------------

StepDots::StepDots(int count, QWidget *parent) : QWidget(parent), m_count(count)
{
    setObjectName(u"stepDots"_s);
}

void StepDots::setCurrent(int current)
{
    m_current = current;
    update();
}

QSize StepDots::sizeHint() const
{
    return QSize(m_count * 6 + std::max(0, m_count - 1) * 6, 6);
}

void StepDots::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const int top = (height() - 6) / 2;
    const int left = (width() - sizeHint().width()) / 2;
    for (int i = 0; i < m_count; ++i) {
        painter.setBrush(i == m_current ? KitColors::brandTeal(palette()) : KitColors::secondary(palette(), 0.3));
        painter.drawEllipse(QRectF(left + i * 12, top, 6, 6));
    }
}

// ---- Sheet ----------------------------------------------------------------------------------------

OnboardingSheet::OnboardingSheet(std::function<void(const QString &)> onFinish, PermissionsModel::Probe probe,
                                 QWidget *parent)
    : QDialog(parent), m_onFinish(std::move(onFinish)), m_permissions(new PermissionsModel(std::move(probe), this))
{
    setObjectName(u"onboardingSheet"_s);
    setWindowTitle(u"Sayloom"_s);
    setWindowModality(Qt::WindowModal);
    setFixedWidth(460 + 48);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    m_pages = new QStackedWidget;
    for (int step = 0; step < OnboardingFlow::stepCount; ++step)
        m_pages->addWidget(stepPage(step));
    layout->addWidget(m_pages);
    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    layout->addWidget(divider);
    auto *footer = new QHBoxLayout;
    m_left = new QPushButton;
    m_left->setObjectName(u"left"_s);
    m_left->setAutoDefault(false);
    m_right = new QPushButton;
    m_right->setObjectName(u"right"_s);
    m_right->setDefault(true);
    m_dots = new StepDots(OnboardingFlow::stepCount);
    footer->addWidget(m_left);
    footer->addStretch(1);
    footer->addWidget(m_dots);
    footer->addStretch(1);
    footer->addWidget(m_right);
    layout->addLayout(footer);

    connect(m_left, &QPushButton::clicked, this, [this] {
        if (m_flow.leftButtonFinishes()) {
            finishSheet();
            return;
        }
        m_flow.back();
        showStep();
    });
    connect(m_right, &QPushButton::clicked, this, &OnboardingSheet::advance);
    // Return in the name field reaches the default button ("Дальше").
    connect(m_permissions, &PermissionsModel::changed, this, &OnboardingSheet::showPermissions);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && (m_flow.step() == 1 || m_flow.step() == 2))
            m_permissions->refresh();
    });
    showPermissions();
    showStep();
    m_name->setFocus();
}

QWidget *OnboardingSheet::stepPage(int step)
{
    const OnboardingFlow::Step described = OnboardingFlow::describe(step);
    auto *page = new QWidget;
    page->setObjectName(u"step"_s + QString::number(step));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    auto *icon = new QLabel;
    icon->setPixmap(themeSymbol({described.iconName}, KitColors::brandTeal(palette()), 22));
    auto *title = new QLabel(described.title);
    title->setObjectName(u"title"_s);
    title->setFont(TextStyles::font(TextStyle::title3, QFont::Bold));
    header->addWidget(icon);
    header->addWidget(title, 1);
    layout->addLayout(header);
    auto *text = new QLabel(described.text);
    text->setObjectName(u"text"_s);
    text->setWordWrap(true);
    text->setFont(TextStyles::font(TextStyle::callout));
    KitColors::setTextColor(text, KitColors::secondary(text->palette()));
    layout->addWidget(text);
    switch (step) {
    case 0:
        m_name = new QLineEdit;
        m_name->setObjectName(u"name"_s);
        m_name->setPlaceholderText(OnboardingFlow::namePlaceholder);
        m_name->setAccessibleName(OnboardingFlow::nameLabel);
        layout->addWidget(m_name);
        break;
    case 1:
        layout->addWidget(permissionRow(true));
        break;
    case 2:
        layout->addWidget(permissionRow(false));
        break;
    default: {
        m_autoStart = new QCheckBox(OnboardingFlow::autoStartToggle);
        m_autoStart->setObjectName(u"autoStart"_s);
        m_autoStart->setChecked(AppSettings::autoStart());
        connect(m_autoStart, &QCheckBox::toggled, this,
                [](bool on) { AppSettings::store().setBool(AppSettings::autoStartKey, on); });
        layout->addWidget(m_autoStart);
        m_launchAtLogin = new LaunchAtLoginRow(OnboardingFlow::launchAtLoginToggle);
        layout->addWidget(m_launchAtLogin);
        layout->addWidget(SettingsForm::note(OnboardingFlow::autoStartNote));
        break;
    }
    }
    layout->addStretch(1);
    return page;
}

QWidget *OnboardingSheet::permissionRow(bool microphone)
{
    auto *row = new QWidget;
    row->setObjectName(microphone ? u"microphoneRow"_s : u"screenRow"_s);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    auto *badge = new PermissionBadge(PermissionState::notDetermined);
    auto *button = new QPushButton;
    button->setObjectName(u"action"_s);
    button->setAutoDefault(false);
    line->addWidget(badge);
    line->addStretch(1);
    line->addWidget(button);
    if (microphone) {
        m_microphoneBadge = badge;
        m_microphoneButton = button;
        connect(button, &QPushButton::clicked, this, [this] { m_permissions->openMicrophoneSettings(); });
    } else {
        m_screenBadge = badge;
        m_screenButton = button;
        connect(button, &QPushButton::clicked, this, [this] { m_permissions->requestScreenRecording(); });
    }
    return row;
}

void OnboardingSheet::showPermissions()
{
    const PermissionState microphone = m_permissions->microphone();
    m_microphoneBadge->setState(microphone);
    m_microphoneButton->setText(u"Открыть в системных настройках"_s);
    m_microphoneButton->setVisible(microphone == PermissionState::denied);
    const PermissionState screen = m_permissions->screenRecording();
    m_screenBadge->setState(screen);
    m_screenButton->setText(u"Разрешить запись экрана"_s);
    m_screenButton->setVisible(screen != PermissionState::granted);
}

void OnboardingSheet::showStep()
{
    m_pages->setCurrentIndex(m_flow.step());
    m_left->setText(m_flow.leftButtonTitle());
    m_right->setText(m_flow.rightButtonTitle());
    m_dots->setCurrent(m_flow.step());
    if (m_flow.step() == 1 || m_flow.step() == 2)
        m_permissions->refresh();
}

void OnboardingSheet::advance()
{
    if (m_flow.advance() == OnboardingFlow::Move::finish) {
        finishSheet();
        return;
    }
    showStep();
}

void OnboardingSheet::finishSheet()
{
    if (m_onFinish)
        m_onFinish(m_name->text());
}

void OnboardingSheet::keyPressEvent(QKeyEvent *event)
{
    // Escape on the first step is "Пропустить настройку".
    if (event->key() == Qt::Key_Escape && m_flow.leftButtonFinishes()) {
        finishSheet();
        return;
    }
    QDialog::keyPressEvent(event);
}

OnboardingSheet *OnboardingSheet::presentIfNeeded(QWidget *parent, ModelContext &context, PermissionsModel::Probe probe)
{
    if (AppSettings::flagOff(AppSettings::onboardingAskedNameKey))
        return nullptr;
    ModelContext *store = &context;
    auto *sheet = new OnboardingSheet({}, std::move(probe), parent);
    QPointer<OnboardingSheet> guard(sheet);
    sheet->m_onFinish = [store, guard](const QString &name) {
        const QString trimmed = name.trimmed();
        if (!trimmed.isEmpty())
            SpeakerStore::setLocalUserName(trimmed, *store);
        AppSettings::store().setBool(AppSettings::onboardingAskedNameKey, true);
        if (guard)
            guard->accept();
    };
    // However the sheet closes, it counts as done.
    QObject::connect(sheet, &QDialog::finished, sheet, [sheet] {
        AppSettings::store().setBool(AppSettings::onboardingAskedNameKey, true);
        sheet->deleteLater();
    });
    sheet->setAttribute(Qt::WA_DeleteOnClose, false);
    sheet->open();
    return sheet;
}

} // namespace sayloom
