#include "settingswindow/SettingsWindow.h"

#include "appstate/AppState.h"
#include "interfacekit/KitStyle.h"
#include "settingswindow/SettingsForm.h"
#include "settingswindow/VoiceprintRoutines.h"
#include "shell/AppDelegate.h"
#include "shell/ShellSlots.h"

#include <QApplication>
#include <QCursor>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QSignalBlocker>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace sayloom {

namespace {

constexpr int sectionRole = Qt::UserRole + 1;

QPointer<SettingsWindow> &sharedWindow()
{
    static QPointer<SettingsWindow> window;
    return window;
}

// A rounded square in the section's colour with its symbol in white.
QIcon tileIcon(SettingsSection section)
{
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1;
    QPixmap tile(QSize(20, 20) * ratio);
    tile.setDevicePixelRatio(ratio);
    tile.fill(Qt::transparent);
    QPainter painter(&tile);
    painter.setRenderHint(QPainter::Antialiasing);
    const TileColor color = SettingsSections::tileColor(section);
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, 20, 20), 5, 5);
    painter.fillPath(path, QColor(color.red, color.green, color.blue));
    const QPixmap symbol = themeSymbol({SettingsSections::iconName(section), SettingsSections::fallbackIconName(section)},
                                       Qt::white, 12);
    if (!symbol.isNull())
        painter.drawPixmap(QRectF(4, 4, 12, 12), symbol, symbol.rect());
    painter.end();
    return QIcon(tile);
}

bool compositorPlacesWindows()
{
    return QGuiApplication::platformName().startsWith(u"wayland"_s);
}

} // namespace

SettingsWindow::SettingsWindow(Options options, QWidget *parent) : QWidget(parent), m_options(std::move(options))
{
    setObjectName(u"settingsWindow"_s);
    setWindowTitle(SettingsSections::windowTitle);
    // Titled, closable and resizable; no minimise button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                   | Qt::WindowMaximizeButtonHint);
    setMinimumSize(SettingsSections::minimumWidth, SettingsSections::minimumHeight);
    resize(SettingsSections::contentWidth, SettingsSections::contentHeight);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_sidebar = new QListWidget;
    m_sidebar->setObjectName(u"sidebar"_s);
    m_sidebar->setFixedWidth(SettingsSections::sidebarWidth);
    m_sidebar->setIconSize(QSize(20, 20));
    m_sidebar->setFrameShape(QFrame::NoFrame);
    layout->addWidget(m_sidebar);
    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Plain);
    layout->addWidget(divider);
    m_detail = new QWidget;
    m_detail->setObjectName(u"detail"_s);
    auto *detailLayout = new QVBoxLayout(m_detail);
    detailLayout->setContentsMargins(0, 12, 0, 0);
    detailLayout->setSpacing(4);
    m_paneTitle = new QLabel;
    m_paneTitle->setObjectName(u"paneTitle"_s);
    m_paneTitle->setFont(TextStyles::font(TextStyle::title3, QFont::Bold));
    m_paneTitle->setContentsMargins(20, 0, 20, 0);
    detailLayout->addWidget(m_paneTitle);
    layout->addWidget(m_detail, 1);

    buildSidebar();
    connect(m_sidebar, &QListWidget::itemSelectionChanged, this, &SettingsWindow::sidebarSelectionChanged);
    select(SettingsSection::profile);

    // A request written before the window existed is applied now; later ones as they arrive.
    if (m_options.appState) {
        connect(m_options.appState, &AppState::pendingSettingsSectionChanged, this,
                &SettingsWindow::applyPendingRequest);
        applyPendingRequest();
    }
}

SettingsWindow::~SettingsWindow() = default;

void SettingsWindow::buildSidebar()
{
    for (const SettingsSections::Group &group : SettingsSections::sidebarGroups()) {
        auto *header = new QListWidgetItem(group.title, m_sidebar);
        header->setFlags(Qt::NoItemFlags);
        QFont font = TextStyles::font(TextStyle::caption, QFont::DemiBold);
        header->setFont(font);
        header->setSizeHint(QSize(SettingsSections::sidebarWidth, group.title.isEmpty() ? 10 : 28));
        header->setData(sectionRole, -1);
        for (const SettingsSection section : group.sections) {
            auto *row = new QListWidgetItem(tileIcon(section), SettingsSections::title(section), m_sidebar);
            row->setData(sectionRole, int(section));
            row->setSizeHint(QSize(SettingsSections::sidebarWidth, 30));
            // A section whose pane has not landed shows disabled.
            row->setFlags(SettingsPanes::has(section) ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags);
        }
    }
}

QListWidgetItem *SettingsWindow::rowOf(SettingsSection section) const
{
    for (int i = 0; i < m_sidebar->count(); ++i) {
        QListWidgetItem *item = m_sidebar->item(i);
        if (item->data(sectionRole).toInt() == int(section))
            return item;
    }
    return nullptr;
}

void SettingsWindow::select(const std::optional<SettingsSection> &section)
{
    m_selection = section;
    {
        const QSignalBlocker blocker(m_sidebar);
        m_sidebar->clearSelection();
        if (section) {
            if (QListWidgetItem *row = rowOf(*section)) {
                m_sidebar->setCurrentItem(row);
                row->setSelected(true);
            }
        }
    }
    const SettingsSection shown = SettingsSections::shownSection(section);
    if (m_paneMade && shown == m_shown)
        return;
    m_shown = shown;
    showPane();
}

void SettingsWindow::sidebarSelectionChanged()
{
    const QList<QListWidgetItem *> selected = m_sidebar->selectedItems();
    std::optional<SettingsSection> section;
    if (!selected.isEmpty()) {
        const int value = selected.first()->data(sectionRole).toInt();
        if (value >= 0)
            section = SettingsSection(value);
    }
    m_selection = section;
    const SettingsSection shown = SettingsSections::shownSection(section);
    if (m_paneMade && shown == m_shown)
        return;
    m_shown = shown;
    showPane();
}

void SettingsWindow::showPane()
{
    // The pane of the previous section goes; the new one starts from its initial state.
    delete m_pane;
    m_pane = nullptr;
    m_paneMade = true;
    SettingsPaneContext context{m_options.onCheckForUpdates, m_options.releasesURL, m_options.context};
    m_pane = SettingsPanes::create(m_shown, context);
    if (!m_pane) {
        auto *empty = new QWidget;
        empty->setWindowTitle(SettingsSections::title(m_shown));
        m_pane = empty;
    }
    m_pane->setParent(m_detail);
    m_detail->layout()->addWidget(m_pane);
    m_paneTitle->setText(SettingsSections::title(m_shown));
    m_pane->show();
    Q_EMIT paneChanged();
}

void SettingsWindow::applyPendingRequest()
{
    if (!m_options.appState)
        return;
    const std::optional<SettingsSection> request = m_options.appState->pendingSettingsSection();
    if (!request)
        return;
    const SettingsSection section = *request;
    if (!m_selection || *m_selection != section)
        select(section);
    m_options.appState->setPendingSettingsSection(std::nullopt);
}

void SettingsWindow::centerOnPointerScreen()
{
    if (isVisible() || compositorPlacesWindows())
        return;
    const QPoint pointer = QCursor::pos();
    QScreen *screen = QGuiApplication::screenAt(pointer);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    const QSize size = frameGeometry().size();
    move(available.center().x() - size.width() / 2, available.center().y() - size.height() / 2);
}

void SettingsWindow::open()
{
    centerOnPointerScreen();
    show();
    raise();
    activateWindow();
}

SettingsWindow *SettingsWindow::shared()
{
    return sharedWindow();
}

QUrl SettingsWindow::releasesPage()
{
    return QUrl(u"https://github.com/sayloom/sayloom/releases"_s);
}

void SettingsWindow::installInApplication(AppDelegate &delegate)
{
    SettingsPanes::registerBuiltInPanes();
    QPointer<AppDelegate> owner(&delegate);
    ShellSlots::shared().showSettings = [owner] {
        if (!owner)
            return;
        QPointer<SettingsWindow> &window = sharedWindow();
        if (!window) {
            Options options;
            options.onCheckForUpdates = [owner] {
                if (owner)
                    owner->checkForUpdates();
            };
            options.releasesURL = releasesPage();
            options.context = &owner->appState().mainContext();
            options.appState = &owner->appState();
            window = new SettingsWindow(std::move(options));
            window->setAttribute(Qt::WA_QuitOnClose, false);
        }
        window->open();
    };
    ShellSlots::shared().exportVoiceprints = [owner] {
        if (owner)
            VoiceprintRoutines::exportToFile(owner->appState().mainContext());
    };
    ShellSlots::shared().importVoiceprints = [owner] {
        if (owner)
            VoiceprintRoutines::importFromFile(owner->appState().mainContext());
    };
}

} // namespace sayloom
