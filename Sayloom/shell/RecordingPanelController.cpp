#include "shell/RecordingPanelController.h"

#include "appstate/ScreenGrab.h"
#include "settings/AppSettings.h"
#include "shell/RecordingPanelView.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QScreen>
#include <QSizeGrip>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace sayloom {

PanelState::PanelState(QObject *parent) : QObject(parent), m_shareable(AppSettings::recordingPanelShareable())
{
}

void PanelState::setPinned(bool pinned)
{
    if (m_pinned == pinned)
        return;
    m_pinned = pinned;
    Q_EMIT changed();
}

void PanelState::setShareable(bool shareable)
{
    if (m_shareable == shareable)
        return;
    m_shareable = shareable;
    Q_EMIT changed();
}

RecordingPanelController::RecordingPanelController(AppState &appState, std::function<void()> onOpenApp, Environment environment,
                                                   QObject *parent)
    : QObject(parent), m_appState(appState), m_onOpenApp(std::move(onOpenApp)), m_environment(std::move(environment))
{
    // Other programs' screen capture cannot be refused here; our own screenshots leave the panel
    // out unless the user chose to show it.
    QPointer<RecordingPanelController> self(this);
    ScreenGrab::setPrivacyHooks(
        [self] {
            if (!self || !self->m_panel || !self->m_panel->isVisible() || self->m_panelState.shareable())
                return;
            self->m_hiddenForScreenshot = true;
            self->m_panel->hide();
        },
        [self] {
            if (!self || !self->m_hiddenForScreenshot)
                return;
            self->m_hiddenForScreenshot = false;
            if (self->m_panel)
                self->m_panel->show();
        });
}

RecordingPanelController::~RecordingPanelController()
{
    ScreenGrab::setPrivacyHooks({}, {});
    delete m_panel.data();
}

QRect RecordingPanelController::firstFrame(const QRect &availableArea, const QSize &size)
{
    return QRect(QPoint(availableArea.right() + 1 - size.width() - margin, availableArea.top() + margin), size);
}

std::optional<QRect> RecordingPanelController::savedFrame()
{
    const QStringList parts = AppSettings::text(frameKey).split(u' ', Qt::SkipEmptyParts);
    if (parts.size() != 4)
        return std::nullopt;
    int values[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = parts.at(i).toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    if (values[2] <= 0 || values[3] <= 0)
        return std::nullopt;
    return QRect(values[0], values[1], values[2], values[3]);
}

void RecordingPanelController::build()
{
    auto *panel = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    panel->setObjectName(u"recordingPanel"_s);
    panel->setWindowTitle(u"Sayloom — запись"_s);
    panel->setAttribute(Qt::WA_ShowWithoutActivating);
    panel->setMinimumSize(196, 213);
    panel->setMaximumSize(460, 520);
    QPointer<RecordingPanelController> self(this);
    RecordingPanelView::Actions actions;
    actions.onOpenApp = [self] {
        if (self)
            self->openApp();
    };
    actions.onToggleForeground = [self] {
        if (self)
            self->toggleForeground();
    };
    actions.onToggleShareable = [self] {
        if (self)
            self->toggleShareable();
    };
    actions.onDisable = [self] {
        if (self)
            self->disable();
    };
    actions.onCapture = [self](quint32 displayID) {
        if (self)
            self->capture(displayID);
    };
    actions.flashDelay = m_environment.flashDelay;
    actions.screens = m_environment.screens;
    actions.now = m_environment.now;
    m_view = new RecordingPanelView(m_appState, m_panelState, std::move(actions), panel);
    auto *layout = new QGridLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view, 0, 0);
    layout->addWidget(new QSizeGrip(panel), 0, 0, Qt::AlignBottom | Qt::AlignRight);

    // The frame of an earlier run, else the top right of the main screen's free area (a Wayland
    // compositor places the panel itself).
    panel->resize(panel->sizeHint().expandedTo(panel->minimumSize()).boundedTo(panel->maximumSize()).expandedTo(QSize(216, 213)));
    if (const auto saved = savedFrame()) {
        panel->setGeometry(*saved);
    } else if (QScreen *screen = QGuiApplication::primaryScreen()) {
        panel->move(firstFrame(screen->availableGeometry(), panel->size()).topLeft());
    }
    panel->installEventFilter(this);
    m_panel = panel;
}

void RecordingPanelController::show()
{
    if (!m_panel)
        build();
    m_panelState.setShareable(AppSettings::recordingPanelShareable());
    applyLevel();
    m_panel->show();
    m_panel->raise();
}

void RecordingPanelController::hide()
{
    if (m_panel)
        m_panel->hide();
}

void RecordingPanelController::applyLevel()
{
    if (!m_panel)
        return;
    const bool pinned = m_panelState.pinned();
    if (m_panel->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == pinned)
        return;
    const bool visible = m_panel->isVisible();
    const QRect frame = m_panel->geometry();
    m_panel->setWindowFlag(Qt::WindowStaysOnTopHint, pinned);
    m_panel->setGeometry(frame);
    if (visible)
        m_panel->show();
}

bool RecordingPanelController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_panel && (event->type() == QEvent::Move || event->type() == QEvent::Resize) && m_panel->isVisible())
        saveFrame();
    return QObject::eventFilter(watched, event);
}

void RecordingPanelController::saveFrame()
{
    const QRect frame = m_panel->geometry();
    AppSettings::store().setString(frameKey, u"%1 %2 %3 %4"_s.arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height()));
}

// ---- Actions ------------------------------------------------------------------------------------

void RecordingPanelController::openApp()
{
    if (m_onOpenApp)
        m_onOpenApp();
}

void RecordingPanelController::toggleForeground()
{
    m_panelState.setPinned(!m_panelState.pinned());
    applyLevel();
}

void RecordingPanelController::toggleShareable()
{
    m_panelState.setShareable(!m_panelState.shareable());
    AppSettings::setRecordingPanelShareable(m_panelState.shareable());
}

void RecordingPanelController::disable()
{
    AppSettings::store().setBool(AppSettings::recordingPanelKey, false);
    hide();
}

void RecordingPanelController::capture(quint32 displayID)
{
    m_appState.captureScreenshot(displayID);
}

} // namespace sayloom
