#include "interfacekit/TranscriptTextView.h"

#include "foundation/Log.h"
#include "interfacekit/KitStyle.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include <cmath>
#include <limits>

namespace sayloom {

namespace {

QFont bodyFont()
{
    return TextStyles::font(TextStyle::body);
}

QFont interjectionFont()
{
    QFont font = TextStyles::font(TextStyle::callout);
    font.setItalic(true);
    return font;
}

// A resize that starts on hundreds of rows at once logs one line.
void logLiveResizeOncePerTurn()
{
    static bool loggedThisTurn = false;
    if (loggedThisTurn)
        return;
    loggedThisTurn = true;
    // Tagged "[Sayloom][live-resize]", the tag the other live-resize lines carry.
    Log::write(u"Sayloom][live-resize", u"строки транскрипта получили live resize");
    QTimer::singleShot(0, [] { loggedThisTurn = false; });
}

} // namespace

TranscriptTextView::TranscriptTextView(QWidget *parent)
    : SelectableTextView(parent)
{
    connect(&TranscriptResizeEpoch::shared(), &TranscriptResizeEpoch::valueChanged, this, [this] { updateGeometry(); });
}

void TranscriptTextView::apply(const QList<UtteranceGroup::Part> &parts, bool muted)
{
    if (m_renderedParts && *m_renderedParts == parts && m_renderedMuted && *m_renderedMuted == muted)
        return;
    m_renderedParts = parts;
    m_renderedMuted = muted;
    m_cache.clear();
    render();
    updateGeometry();
}

void TranscriptTextView::render()
{
    ++m_renderCount;
    QTextDocument *text = document();
    text->clear();
    QTextCursor cursor(text);
    QTextCharFormat row;
    row.setFont(bodyFont());
    row.setForeground(*m_renderedMuted ? KitColors::secondary(palette()) : KitColors::primary(palette()));
    QTextCharFormat interjection;
    interjection.setFont(interjectionFont());
    interjection.setForeground(KitColors::secondary(palette()));
    const QList<TranscriptTextPlan::Paragraph> paragraphs = TranscriptTextPlan::render(*m_renderedParts);
    for (qsizetype i = 0; i < paragraphs.size(); ++i) {
        QTextBlockFormat format;
        format.setTopMargin(paragraphs[i].spaced ? 8 : 0);
        if (i == 0)
            cursor.setBlockFormat(format);
        else
            cursor.insertBlock(format, row);
        for (const TranscriptTextPlan::Run &run : paragraphs[i].runs)
            cursor.insertText(run.text, run.interjection ? interjection : row);
    }
}

double TranscriptTextView::lineHeight() const
{
    static const double height = std::ceil(QFontMetricsF(bodyFont()).lineSpacing());
    return height;
}

std::optional<QSizeF> TranscriptTextView::measure(std::optional<double> width)
{
    double wanted = width ? *width : boundsWidth();
    if (width && (*width <= 0 || *width >= std::numeric_limits<double>::max())) {
        const double height = m_cache.newestHeight(lineHeight());
        return QSizeF(*width <= 0 ? 0 : std::numeric_limits<double>::infinity(), height);
    }
    if (!(wanted > 0) || !std::isfinite(wanted))
        wanted = boundsWidth() > 0 ? boundsWidth() : 400;
    if (std::optional<TranscriptMeasureCache::Measurement> hit = m_cache.exact(wanted))
        return QSizeF(wanted, hit->height);
    if (m_liveResizing) {
        if (std::optional<TranscriptMeasureCache::Measurement> near = m_cache.nearest(wanted)) {
            m_servedApproximate = true;
            return QSizeF(wanted, TranscriptMeasureCache::estimate(*near, wanted, lineHeight()));
        }
    }
    const QSizeF laidOut = layOut(wanted);
    m_cache.insert({wanted, laidOut.height(), laidOut.width()});
    return QSizeF(wanted, laidOut.height());
}

void TranscriptTextView::willStartLiveResize()
{
    m_liveResizing = true;
    // The text keeps its last wrap width until the resize is over; it is laid out once then.
    setWrapWidthHeld(true);
    logLiveResizeOncePerTurn();
}

void TranscriptTextView::didEndLiveResize()
{
    m_liveResizing = false;
    if (m_servedApproximate) {
        m_servedApproximate = false;
        TranscriptResizeEpoch::shared().bump();
    }
    setWrapWidthHeld(false);
}

void TranscriptTextView::showEvent(QShowEvent *event)
{
    SelectableTextView::showEvent(event);
    watchWindow();
}

void TranscriptTextView::changeEvent(QEvent *event)
{
    // The colours of the text follow the appearance.
    if (event->type() == QEvent::PaletteChange && m_renderedParts)
        render();
    SelectableTextView::changeEvent(event);
}

void TranscriptTextView::watchWindow()
{
    QWidget *current = window();
    if (m_watchedWindow == current)
        return;
    if (m_watchedWindow)
        disconnect(WindowResizeBurst::of(m_watchedWindow), nullptr, this, nullptr);
    m_watchedWindow = current;
    WindowResizeBurst *burst = WindowResizeBurst::of(current);
    connect(burst, &WindowResizeBurst::started, this, &TranscriptTextView::willStartLiveResize);
    connect(burst, &WindowResizeBurst::ended, this, &TranscriptTextView::didEndLiveResize);
}

WindowResizeBurst *WindowResizeBurst::of(QWidget *window)
{
    if (auto *existing = window->findChild<WindowResizeBurst *>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new WindowResizeBurst(window);
}

namespace {

// Hands each resize of a window to the window's burst before anything else sees it: the window's
// layout reacts to the event before the window's own event filters would.
class ResizeDispatcher : public QObject {
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize && watched->isWidgetType()) {
            auto *widget = static_cast<QWidget *>(watched);
            if (widget->isWindow() && widget->isVisible()) {
                if (auto *burst = widget->findChild<WindowResizeBurst *>(QString(), Qt::FindDirectChildrenOnly))
                    burst->windowResized();
            }
        }
        return false;
    }
};

} // namespace

WindowResizeBurst::WindowResizeBurst(QWidget *window)
    : QObject(window), m_quiet(new QTimer(this))
{
    static ResizeDispatcher *dispatcher = [] {
        auto *created = new ResizeDispatcher;
        QCoreApplication::instance()->installEventFilter(created);
        return created;
    }();
    Q_UNUSED(dispatcher);
    m_quiet->setSingleShot(true);
    m_quiet->setInterval(quietMilliseconds);
    connect(m_quiet, &QTimer::timeout, this, [this] {
        m_resizing = false;
        Q_EMIT ended();
    });
}

void WindowResizeBurst::windowResized()
{
    if (!m_resizing) {
        m_resizing = true;
        Q_EMIT started();
    }
    m_quiet->start();
}

} // namespace sayloom
