#include "contactgraph/SocialGraphWindow.h"

#include "interfacekit/RegularWindows.h"
#include "records/Meeting.h"
#include "records/Speaker.h"
#include "settings/AppSettings.h"
#include "settings/SettingsStore.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace sayloom {

namespace {

QPointer<SocialGraphWindow> &openWindow()
{
    static QPointer<SocialGraphWindow> window;
    return window;
}

} // namespace

const QString SocialGraphWindow::frameSettingsKey = u"sayloom.window.SocialGraphWindow"_s;

SocialGraphWindow::SocialGraphWindow()
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(u"Граф общения"_s);
    setMinimumSize(860, 580);
    resize(1280, 860);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

SocialGraphWindow *SocialGraphWindow::current()
{
    return openWindow().data();
}

SocialGraphWindow *SocialGraphWindow::open(const QList<Meeting> &meetings, const QList<Speaker> &namedPeople,
                                           ModelContext &context, SocialGraphView::OpenPerson onOpenPerson)
{
    return show(SocialGraphSnapshot::build(meetings, namedPeople, context), std::move(onOpenPerson));
}

SocialGraphWindow *SocialGraphWindow::show(SocialGraphSnapshot snapshot, SocialGraphView::OpenPerson onOpenPerson)
{
    SocialGraphWindow *window = openWindow().data();
    if (window) {
        window->setContent(std::move(snapshot), std::move(onOpenPerson));
    } else {
        window = new SocialGraphWindow;
        window->setContent(std::move(snapshot), std::move(onOpenPerson));
        const std::optional<QByteArray> frame = AppSettings::store().data(frameSettingsKey);
        if (!frame || !window->restoreGeometry(*frame))
            window->placeOnPointerScreen();
        window->m_framePlaced = true;
        openWindow() = window;
    }
    RegularWindows::shared().show(window);
    return window;
}

void SocialGraphWindow::setContent(SocialGraphSnapshot snapshot, SocialGraphView::OpenPerson onOpenPerson)
{
    // A new page over the new snapshot: it starts from its default view and filters.
    const QRect frame = geometry();
    if (m_view)
        delete m_view.data();
    m_view = new SocialGraphView(std::move(snapshot), std::move(onOpenPerson), this);
    layout()->addWidget(m_view);
    setGeometry(frame);
}

void SocialGraphWindow::placeOnPointerScreen()
{
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect visible = screen->availableGeometry();
    const QSize size(std::min(width(), visible.width() - 40), std::min(height(), visible.height() - 40));
    resize(size.expandedTo(minimumSizeHint()).boundedTo(QSize(std::max(1, visible.width() - 40),
                                                              std::max(1, visible.height() - 40))));
    move(visible.center() - QPoint(width() / 2, height() / 2));
}

void SocialGraphWindow::saveFrame()
{
    if (m_framePlaced && isVisible())
        AppSettings::store().setData(frameSettingsKey, saveGeometry());
}

void SocialGraphWindow::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    saveFrame();
}

void SocialGraphWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    saveFrame();
}

} // namespace sayloom
