#include "shell/StatusItemController.h"

#include "entry/BrandWaveMark.h"
#include "models/ModelPrefetch.h"
#include "records/Bookmark.h"
#include "shell/ReduceMotion.h"
#include "shell/ShellSlots.h"
#include "shell/ShellSounds.h"
#include "shell/ShellSymbols.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include <QCoroTimer>

using namespace Qt::StringLiterals;

namespace sayloom {

namespace {

// The tray's own icon: the brand's wave mark in the 18×18 square (our "StatusIcon").
QPixmap statusIcon()
{
    QPixmap image(RecordingBadge::iconSize, RecordingBadge::iconSize);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    BrandWaveMark mark;
    mark.height = 14;
    const QSizeF size = mark.size();
    mark.paint(painter, QPointF((RecordingBadge::iconSize - size.width()) / 2, (RecordingBadge::iconSize - size.height()) / 2));
    return image;
}

QAction *addEntry(QMenu &menu, const QString &title, const QString &symbol, const QKeySequence &key = {})
{
    QAction *action = menu.addAction(ShellSymbols::icon(symbol), title);
    if (!key.isEmpty())
        action->setShortcut(key);
    action->setIconVisibleInMenu(true);
    return action;
}

} // namespace

StatusItemController::StatusItemController(AppState &appState, Callbacks callbacks, Environment environment, QObject *parent)
    : QObject(parent), m_appState(appState), m_callbacks(std::move(callbacks)), m_environment(std::move(environment))
{
    buildMenu();
    m_tray.setContextMenu(&m_menu);
    // Hosts that send no "about to show" still get fresh screenshot entries when screens change.
    connect(&m_menu, &QMenu::aboutToShow, this, &StatusItemController::menuNeedsUpdate);
    connect(qApp, &QGuiApplication::screenAdded, this, &StatusItemController::refreshCaptureItems);
    connect(qApp, &QGuiApplication::screenRemoved, this, &StatusItemController::refreshCaptureItems);
    // A left click opens the menu too, as the item's only face.
    connect(&m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            m_menu.popup(QCursor::pos());
    });

    m_badge.setBase(statusIcon());
    connect(&m_badge, &RecordingBadge::iconChanged, this, [this] { m_tray.setIcon(m_badge.icon()); });
    m_tray.setIcon(m_badge.icon());
    refresh();

    // Every change reaches the refresh on a later turn of the event loop, never inside the call
    // that published it.
    const auto watch = [this](auto signal) {
        connect(&m_appState, signal, this, [this] { mirrorAll(); }, Qt::QueuedConnection);
    };
    watch(&AppState::statusChanged);
    watch(&AppState::processingMeetingIDChanged);
    watch(&AppState::importingSourceNameChanged);
    watch(&AppState::micCaptureFailedChanged);
    watch(&AppState::systemCaptureFailedChanged);
    ModelPrefetch *prefetch = m_environment.modelPrefetch ? m_environment.modelPrefetch : &ModelPrefetch::shared();
    m_environment.modelPrefetch = prefetch;
    connect(prefetch, &ModelPrefetch::changed, this, &StatusItemController::updateDownloadRow, Qt::QueuedConnection);
    connect(&ReduceMotion::shared(), &ReduceMotion::changed, this, &StatusItemController::applyBadge);
    // The first delivery: the current values.
    QTimer::singleShot(0, this, [this] {
        mirrorAll();
        updateDownloadRow();
    });
    m_tray.show();
}

StatusItemController::StatusItemController(AppState &appState, Callbacks callbacks)
    : StatusItemController(appState, std::move(callbacks), Environment{})
{
}

StatusItemController::~StatusItemController()
{
    m_tray.hide();
}

void StatusItemController::buildMenu()
{
    m_dashboard = addEntry(m_menu, u"Открыть дашборд"_s, u"macwindow"_s, QKeySequence(u"Ctrl+D"_s));
    connect(m_dashboard, &QAction::triggered, this, [this] {
        if (m_callbacks.onOpenMainWindow)
            m_callbacks.onOpenMainWindow();
    });
    m_toggle = addEntry(m_menu, QString(), u"record.circle"_s, QKeySequence(u"Ctrl+R"_s));
    connect(m_toggle, &QAction::triggered, this, &StatusItemController::toggleRecording);
    m_processing = addEntry(m_menu, u"Обработка предыдущей записи…"_s, u"hourglass"_s);
    m_processing->setEnabled(false);
    m_processing->setVisible(false);
    m_modelDownload = addEntry(m_menu, QString(), u"arrow.down.circle"_s);
    m_modelDownload->setEnabled(false);
    m_modelDownload->setVisible(false);
    m_liveDraft = addEntry(m_menu, u"Черновик живой расшифровки"_s, u"text.bubble"_s);
    m_liveDraft->setVisible(false);
    connect(m_liveDraft, &QAction::triggered, this, &StatusItemController::showLiveDraft);
    m_import = addEntry(m_menu, u"Импортировать запись…"_s, u"square.and.arrow.down"_s);
    connect(m_import, &QAction::triggered, this, [] {
        if (ShellSlots::shared().chooseRecordingToImport)
            ShellSlots::shared().chooseRecordingToImport();
    });
    m_importing = addEntry(m_menu, u"Остановить импорт"_s, u"xmark.circle"_s);
    m_importing->setVisible(false);
    connect(m_importing, &QAction::triggered, this, [this] { m_appState.cancelMeetingImport(); });
    buildLiveSection();
    m_assistant = addEntry(m_menu, u"Ассистент…"_s, u"sparkles"_s);
    connect(m_assistant, &QAction::triggered, this, &StatusItemController::openAssistant);
    m_settings = addEntry(m_menu, u"Настройки…"_s, u"gearshape"_s, QKeySequence(u"Ctrl+,"_s));
    connect(m_settings, &QAction::triggered, this, [this] {
        if (m_callbacks.onOpenSettings)
            m_callbacks.onOpenSettings();
    });
    m_updates = addEntry(m_menu, u"Проверить обновления…"_s, u"arrow.down.circle"_s);
    connect(m_updates, &QAction::triggered, this, [this] {
        if (m_callbacks.onCheckForUpdates)
            m_callbacks.onCheckForUpdates();
    });
    m_menu.addSeparator();
    QAction *quit = addEntry(m_menu, u"Выйти"_s, u"power"_s, QKeySequence(u"Ctrl+Q"_s));
    connect(quit, &QAction::triggered, this, [this] {
        if (m_callbacks.onQuit)
            m_callbacks.onQuit();
    });
}

void StatusItemController::buildLiveSection()
{
    m_liveSeparatorTop = m_menu.addSeparator();
    m_liveHeader = m_menu.addSection(u"Во время записи"_s);
    for (const BookmarkKind kind : BookmarkKinds::allCases()) {
        QAction *mark = addEntry(m_menu, BookmarkKinds::label(kind), BookmarkKinds::symbolName(kind));
        mark->setData(BookmarkKinds::rawValue(kind));
        connect(mark, &QAction::triggered, this, [this, mark] { addMark(mark->data()); });
        m_markItems.append(mark);
    }
    m_liveWindow = addEntry(m_menu, u"Живая расшифровка в окне"_s, u"macwindow"_s);
    connect(m_liveWindow, &QAction::triggered, this, &StatusItemController::showLiveWindow);
    m_liveSeparatorBottom = m_menu.addSeparator();
    refreshCaptureItems();
}

QList<ScreenGrab::DisplayInfo> StatusItemController::screens() const
{
    return m_environment.screens ? m_environment.screens() : ScreenGrab::availableScreens();
}

void StatusItemController::refreshCaptureItems()
{
    const QList<ScreenGrab::DisplayInfo> current = screens();
    const QStringList signature = StatusItemModel::captureSignature(current);
    if (signature == m_captureSignature)
        return;
    if (!m_liveWindow || !m_menu.actions().contains(m_liveWindow))
        return;
    m_captureSignature = signature;
    for (QAction *item : std::as_const(m_captureItems)) {
        m_menu.removeAction(item);
        item->deleteLater();
    }
    m_captureItems.clear();
    for (const StatusItemModel::CaptureEntry &entry : StatusItemModel::captureEntries(current)) {
        auto *item = new QAction(ShellSymbols::icon(u"camera"_s), entry.title, &m_menu);
        item->setIconVisibleInMenu(true);
        item->setData(QVariant::fromValue(entry.displayID));
        item->setVisible(m_status == RecordingStatus::recording);
        connect(item, &QAction::triggered, this, [this, item] { captureScreen(item->data()); });
        m_menu.insertAction(m_liveWindow, item);
        m_captureItems.append(item);
    }
}

QList<QAction *> StatusItemController::liveItems() const
{
    QList<QAction *> items{m_liveSeparatorTop, m_liveHeader};
    items += m_markItems;
    items += m_captureItems;
    items << m_liveWindow << m_liveSeparatorBottom;
    return items;
}

void StatusItemController::mirrorAll()
{
    m_status = m_appState.status();
    m_processingActive = m_appState.processingMeetingID().has_value();
    m_importingActive = m_appState.importingSourceName().has_value();
    m_micFailed = m_appState.micCaptureFailed();
    m_systemFailed = m_appState.systemCaptureFailed();
    refresh();
}

void StatusItemController::updateDownloadRow()
{
    ModelPrefetch &prefetch = *m_environment.modelPrefetch;
    std::optional<QString> name;
    if (const auto target = prefetch.target())
        name = target->displayName();
    const auto row = StatusItemModel::downloadRow(prefetch.progress(), name);
    // The menu is retitled at most once per whole percent.
    if (row == m_downloadRow)
        return;
    m_downloadRow = row;
    refresh();
}

void StatusItemController::refresh()
{
    // 1. Entry rules.
    const StatusItemModel::ToggleEntry toggle = StatusItemModel::toggleEntry(m_status);
    m_toggle->setText(toggle.title);
    m_toggle->setIcon(ShellSymbols::icon(toggle.symbol));
    m_toggle->setEnabled(toggle.enabled);
    m_processing->setVisible(m_processingActive);
    if (m_downloadRow)
        m_modelDownload->setText(StatusItemModel::downloadRowTitle(*m_downloadRow));
    m_modelDownload->setVisible(m_downloadRow.has_value());
    const StatusItemModel::ImportEntries import = StatusItemModel::importEntries(m_importingActive);
    m_import->setText(import.title);
    m_import->setEnabled(import.enabled && ShellSlots::shared().chooseRecordingToImport != nullptr);
    m_importing->setVisible(import.stopVisible);
    const bool recording = m_status == RecordingStatus::recording;
    for (QAction *item : liveItems())
        item->setVisible(recording);
    m_liveWindow->setEnabled(ShellSlots::shared().showLiveWindow != nullptr);
    m_dashboard->setEnabled(!m_callbacks.canOpenMainWindow || m_callbacks.canOpenMainWindow());
    m_assistant->setEnabled(m_dashboard->isEnabled());
    m_settings->setEnabled(!m_callbacks.canOpenSettings || m_callbacks.canOpenSettings());
    // 2. Icon, 3. dot, 4. status text.
    applyIcon();
    applyBadge();
    m_tray.setToolTip(statusText());
    Q_EMIT refreshed();
}

void StatusItemController::applyIcon()
{
    // The icon is the same in every state; the dot carries the state.
    m_tray.setIcon(m_badge.icon());
}

void StatusItemController::applyBadge()
{
    const StatusItemModel::Dot dot = StatusItemModel::dot(m_status, m_micFailed, m_systemFailed, ReduceMotion::shared().isOn());
    m_badge.setVisible(dot.visible);
    m_badge.setWarning(dot.warning);
    if (dot.pulsing)
        m_badge.startPulse();
    else
        m_badge.stopPulse();
}

QString StatusItemController::statusText() const
{
    return StatusItemModel::statusText(m_status, m_processingActive, m_micFailed, m_systemFailed);
}

void StatusItemController::menuNeedsUpdate()
{
    refreshCaptureItems();
    m_liveDraft->setVisible(liveDraftMeetingID().has_value());
}

std::optional<QUuid> StatusItemController::liveDraftMeetingID() const
{
    if (m_appState.status() == RecordingStatus::recording)
        return std::nullopt;
    const auto &draft = ShellSlots::shared().openableLiveDraft;
    return draft ? draft() : std::nullopt;
}

// ---- Actions ------------------------------------------------------------------------------------

void StatusItemController::toggleRecording()
{
    // The state itself, not the mirror: the menu may have been opened before a change.
    m_appState.toggleRecording();
}

void StatusItemController::addMark(const QVariant &kind)
{
    if (kind.typeId() != QMetaType::QString)
        return;
    const auto parsed = BookmarkKinds::fromRawValue(kind.toString());
    if (!parsed)
        return;
    if (!m_appState.addBookmark(*parsed, QString()))
        ShellSounds::playRefusal();
}

void StatusItemController::captureScreen(const QVariant &displayID)
{
    if (displayID.typeId() != QMetaType::UInt)
        return;
    if (!m_appState.recordingMeetingID()) {
        ShellSounds::playRefusal();
        return;
    }
    captureAfterDelay(displayID.toUInt());
}

QCoro::Task<> StatusItemController::captureAfterDelay(quint32 displayID)
{
    QPointer<StatusItemController> self(this);
    if (m_environment.screenshotDelay) {
        std::function<QCoro::Task<>()> delay = m_environment.screenshotDelay;
        co_await delay();
    } else {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(400);
        co_await timer;
    }
    if (!self)
        co_return;
    if (!m_appState.recordingMeetingID()) {
        ShellSounds::playRefusal();
        co_return;
    }
    ShellSounds::playShutter();
    co_await m_appState.captureScreenshot(displayID);
}

void StatusItemController::showLiveWindow()
{
    const auto meetingID = m_appState.recordingMeetingID();
    const auto &show = ShellSlots::shared().showLiveWindow;
    if (!meetingID || !show) {
        ShellSounds::playRefusal();
        return;
    }
    show(*meetingID);
}

void StatusItemController::showLiveDraft()
{
    const auto meetingID = liveDraftMeetingID();
    const auto &show = ShellSlots::shared().showLiveWindow;
    if (!meetingID || !show) {
        ShellSounds::playRefusal();
        return;
    }
    show(*meetingID);
}

void StatusItemController::openAssistant()
{
    if (ShellSlots::shared().switchMainWindowToAssistant)
        ShellSlots::shared().switchMainWindowToAssistant();
    if (m_callbacks.onOpenMainWindow)
        m_callbacks.onOpenMainWindow();
}

} // namespace sayloom
