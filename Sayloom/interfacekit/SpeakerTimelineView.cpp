#include "interfacekit/SpeakerTimelineView.h"

#include "capture/AudioPlaybackController.h"
#include "interfacekit/KitStyle.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace sayloom {

PlayheadMarker::PlayheadMarker(Playhead *playhead, QWidget *timeline)
    : QWidget(timeline), m_playhead(playhead)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(QString());
    resize(knob, SpeakerTimelineView::topPadding + SpeakerTimelineView::trackHeight + SpeakerTimelineView::bottomPadding);
    if (playhead)
        connect(playhead, &Playhead::timeChanged, this, &PlayheadMarker::place);
}

void PlayheadMarker::setTotal(double total)
{
    m_total = total;
    place();
}

void PlayheadMarker::place()
{
    const QWidget *timeline = parentWidget();
    const double time = m_playhead ? m_playhead->time() : 0;
    const double x = time / m_total * timeline->width() - knob / 2.0;
    move(int(std::lround(x)), 0);
}

void PlayheadMarker::paintEvent(QPaintEvent *)
{
    ++m_paintCount;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double top = SpeakerTimelineView::topPadding;
    const double height = SpeakerTimelineView::trackHeight;
    painter.fillRect(QRectF(knob / 2.0 - 1, top - 3, 2, height + 6), KitColors::primary(palette()));
    const QRectF circle(0, top - 1 - knob / 2.0, knob, knob);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(circle);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.35f), 1));
    painter.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
}

SpeakerTimelineView::SpeakerTimelineView(Playhead *playhead, QWidget *parent)
    : QWidget(parent), m_marker(new PlayheadMarker(playhead, this)), m_hoverLine(new QWidget(this))
{
    setMouseTracking(true);
    setToolTip(QStringLiteral("Кликните или перетащите, чтобы перемотать"));
    setAccessibleName(QStringLiteral("Дорожка времени по спикерам"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(topPadding + trackHeight + bottomPadding);
    m_hoverLine->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_hoverLine->setAutoFillBackground(true);
    m_hoverLine->hide();
    m_marker->raise();
}

QSize SpeakerTimelineView::sizeHint() const
{
    return QSize(400, topPadding + trackHeight + bottomPadding);
}

QSize SpeakerTimelineView::minimumSizeHint() const
{
    return QSize(40, topPadding + trackHeight + bottomPadding);
}

void SpeakerTimelineView::setLines(const QList<Utterance> &utterances, qint64 signature)
{
    m_utterances = utterances;
    m_signature = signature;
    invalidateTrack();
}

void SpeakerTimelineView::setParticipants(const QList<Speaker> &participants, const MeetingSpeakerColors &colors)
{
    m_participants = participants;
    m_colors = colors;
    invalidateTrack();
}

void SpeakerTimelineView::setDuration(double duration)
{
    m_duration = duration;
    m_marker->setTotal(total());
    invalidateTrack();
}

void SpeakerTimelineView::invalidateTrack()
{
    // Whether the bars really change is decided by the block key when the track is next drawn.
    update();
}

double SpeakerTimelineView::total() const
{
    return SpeakerTimelineLayout::effectiveTotal(m_duration);
}

QRect SpeakerTimelineView::trackRect() const
{
    return QRect(0, topPadding, width(), trackHeight);
}

const QList<TimelineBlock> &SpeakerTimelineView::blocks()
{
    return m_cache.blocks(m_utterances, m_duration, m_signature, m_participants, m_colors);
}

namespace {

// Bars narrower than the corner rounding could show are gathered into one row of pixels, each
// covering its columns by the share of the column it spans (what antialiased drawing of its
// vertical edges gives), and that row is stretched over the bar height in one call. A dense track
// (thousands of lines on a thousand pixels) so costs one pass over its lines.
class NarrowBars {
public:
    explicit NarrowBars(int width) : m_columns(size_t(std::max(width, 0)) * 4, 0.0f) {}

    void add(double x, double width, const QColor &color)
    {
        const int columns = int(m_columns.size() / 4);
        const int first = std::max(int(std::floor(x)), 0);
        const int last = std::min(int(std::ceil(x + width)), columns) - 1;
        const float rgba[4] = {float(color.redF()), float(color.greenF()), float(color.blueF()), float(color.alphaF())};
        for (int column = first; column <= last; ++column) {
            const float coverage = float(std::min(x + width, column + 1.0) - std::max(x, double(column))) * rgba[3];
            float *pixel = &m_columns[size_t(column) * 4];
            for (int channel = 0; channel < 3; ++channel)
                pixel[channel] = rgba[channel] * coverage + pixel[channel] * (1 - coverage);
            pixel[3] = coverage + pixel[3] * (1 - coverage);
        }
        if (first <= last) {
            m_dirtyFirst = std::min(m_dirtyFirst, first);
            m_dirtyLast = std::max(m_dirtyLast, last);
        }
    }

    // Draws what was gathered since the last flush and starts over.
    void flush(QPainter &painter, double top, double height)
    {
        if (m_dirtyFirst > m_dirtyLast)
            return;
        const int span = m_dirtyLast - m_dirtyFirst + 1;
        QImage row(span, 1, QImage::Format_ARGB32_Premultiplied);
        auto *line = reinterpret_cast<QRgb *>(row.scanLine(0));
        for (int i = 0; i < span; ++i) {
            float *pixel = &m_columns[size_t(m_dirtyFirst + i) * 4];
            const auto channel = [](float value) { return int(std::lround(std::clamp(value, 0.0f, 1.0f) * 255)); };
            line[i] = qRgba(channel(pixel[0]), channel(pixel[1]), channel(pixel[2]), channel(pixel[3]));
            std::fill(pixel, pixel + 4, 0.0f);
        }
        painter.drawImage(QRectF(m_dirtyFirst, top, span, height), row);
        m_dirtyFirst = std::numeric_limits<int>::max();
        m_dirtyLast = -1;
    }

private:
    std::vector<float> m_columns;   // premultiplied red, green, blue, alpha per column
    int m_dirtyFirst = std::numeric_limits<int>::max();
    int m_dirtyLast = -1;
};

} // namespace

void SpeakerTimelineView::drawTrack(QPainter &painter, const QSizeF &size)
{
    const QList<TimelineBlock> &current = blocks();
    const double w = size.width();
    const double h = size.height();
    const double length = total();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath background;
    background.addRoundedRect(QRectF(0, 0, w, h), 6, 6);
    painter.fillPath(background, KitColors::primary(palette(), 0.06));
    painter.setPen(QPen(KitColors::primary(palette(), 0.1), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 5.5, 5.5);
    painter.setPen(Qt::NoPen);
    const double barHeight = std::max(h - 8, 1.0);
    // Corners of radius 2 show only on bars at least twice as wide.
    constexpr double roundedWidth = 4;
    NarrowBars narrow(int(std::ceil(w)));
    QColor color;
    SpeakerColor lastSpeakerColor{SpeakerColor::Kind::secondary, -1};
    for (const TimelineBlock &block : current) {
        if (!(block.color == lastSpeakerColor)) {
            lastSpeakerColor = block.color;
            color = KitColors::speakerColor(block.color, palette());
        }
        const double x = w * block.start / length;
        const double width = std::max(w * (block.end - block.start) / length, 1.5);
        if (width < roundedWidth) {
            narrow.add(x, width, color);
            continue;
        }
        // Later bars are drawn over earlier ones: what was gathered goes first.
        narrow.flush(painter, 4, barHeight);
        painter.setBrush(color);
        painter.drawRoundedRect(QRectF(x, 4, width, barHeight), 2, 2);
    }
    narrow.flush(painter, 4, barHeight);
}

void SpeakerTimelineView::paintEvent(QPaintEvent *event)
{
    const QRect track = trackRect();
    const qreal ratio = devicePixelRatioF();
    // The block key decides whether the picture of the track is still good.
    blocks();
    const bool stale = !m_trackKey || m_cache.key() != m_trackKey || m_track.size() != track.size() * ratio;
    if (stale && !track.isEmpty()) {
        m_track = QPixmap(track.size() * ratio);
        m_track.setDevicePixelRatio(ratio);
        m_track.fill(Qt::transparent);
        QPainter trackPainter(&m_track);
        drawTrack(trackPainter, QSizeF(track.size()));
        m_trackKey = m_cache.key();
        ++m_trackDrawCount;
    }
    QPainter painter(this);
    painter.setClipRegion(event->region());
    painter.drawPixmap(track.topLeft(), m_track);
}

void SpeakerTimelineView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_marker->place();
    if (m_hoverX)
        m_hoverLine->setGeometry(int(std::lround(*m_hoverX - 0.5)), topPadding, 1, trackHeight);
}

void SpeakerTimelineView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange) {
        m_trackKey.reset();
        QPalette linePalette = m_hoverLine->palette();
        linePalette.setColor(QPalette::Window, KitColors::primary(palette(), 0.25));
        m_hoverLine->setPalette(linePalette);
    }
    QWidget::changeEvent(event);
}

double SpeakerTimelineView::timeAt(double x) const
{
    return SpeakerTimelineLayout::time(x, width(), total());
}

void SpeakerTimelineView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    if (!m_scrubbing) {
        m_scrubbing = true;
        // Ends editing in the window, so that the player's keys reach the player.
        if (QWidget *focused = window()->focusWidget())
            focused->clearFocus();
    }
    Q_EMIT seekRequested(timeAt(event->position().x()));
}

void SpeakerTimelineView::mouseMoveEvent(QMouseEvent *event)
{
    const double x = event->position().x();
    if (m_scrubbing && (event->buttons() & Qt::LeftButton))
        Q_EMIT seekRequested(timeAt(x));
    if (x >= 0 && x <= width())
        updateHover(x);
}

void SpeakerTimelineView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_scrubbing)
        return QWidget::mouseReleaseEvent(event);
    m_scrubbing = false;
    Q_EMIT committed(timeAt(event->position().x()));
}

void SpeakerTimelineView::updateHover(double x)
{
    m_hoverX = x;
    QPalette linePalette = m_hoverLine->palette();
    linePalette.setColor(QPalette::Window, KitColors::primary(palette(), 0.25));
    m_hoverLine->setPalette(linePalette);
    m_hoverLine->setGeometry(int(std::lround(x - 0.5)), topPadding, 1, trackHeight);
    m_hoverLine->show();
    m_marker->raise();
    Q_EMIT hovered(SpeakerTimelineLayout::hover(x, width(), total(), blocks()));
}

void SpeakerTimelineView::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    m_hoverX.reset();
    m_hoverLine->hide();
    Q_EMIT hoverEnded();
}

} // namespace sayloom
