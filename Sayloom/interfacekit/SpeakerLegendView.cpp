#include "interfacekit/SpeakerLegendView.h"

#include "interfacekit/KitStyle.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace sayloom {

namespace {

constexpr double dot = 8;
constexpr double dotGap = 5;
constexpr double entryGap = 12;

QString hiddenText(int hidden)
{
    return u'+' + QString::number(hidden);
}

} // namespace

SpeakerLegendView::SpeakerLegendView(QWidget *parent)
    : QWidget(parent)
{
    setFont(TextStyles::font(TextStyle::caption));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void SpeakerLegendView::setParticipants(const QList<Speaker> &participants, const MeetingSpeakerColors &colors)
{
    m_candidates = SpeakerLegendEntries::candidates(participants, colors);
    setToolTip(SpeakerLegendEntries::tooltip(participants));
    updateGeometry();
    update();
}

double SpeakerLegendView::rowWidth(const SpeakerLegendEntries::Row &row) const
{
    const QFontMetricsF metrics(font());
    double width = 0;
    for (const SpeakerLegendEntries::Entry &entry : row.entries)
        width += (width > 0 ? entryGap : 0) + dot + dotGap + metrics.horizontalAdvance(entry.label);
    if (row.hidden > 0)
        width += (width > 0 ? entryGap : 0) + metrics.horizontalAdvance(hiddenText(row.hidden));
    return std::ceil(width);
}

SpeakerLegendEntries::Row SpeakerLegendView::shownRow() const
{
    const int index = SpeakerLegendEntries::choose(m_candidates, [this](const SpeakerLegendEntries::Row &row) { return rowWidth(row); }, width());
    return index < 0 ? SpeakerLegendEntries::Row{} : m_candidates[index];
}

QSize SpeakerLegendView::sizeHint() const
{
    const int height = int(std::ceil(QFontMetricsF(font()).height()));
    return QSize(m_candidates.isEmpty() ? 0 : int(rowWidth(m_candidates.first())), height);
}

QSize SpeakerLegendView::minimumSizeHint() const
{
    const int height = int(std::ceil(QFontMetricsF(font()).height()));
    return QSize(m_candidates.isEmpty() ? 0 : int(rowWidth(m_candidates.last())), height);
}

void SpeakerLegendView::paintEvent(QPaintEvent *)
{
    const SpeakerLegendEntries::Row row = shownRow();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFontMetricsF metrics(font());
    const double middle = height() / 2.0;
    double x = 0;
    for (const SpeakerLegendEntries::Entry &entry : row.entries) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(KitColors::speakerColor(entry.color, palette()));
        painter.drawEllipse(QRectF(x, middle - dot / 2, dot, dot));
        x += dot + dotGap;
        const double labelWidth = metrics.horizontalAdvance(entry.label);
        painter.setPen(KitColors::secondary(palette()));
        painter.drawText(QRectF(x, 0, labelWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, entry.label);
        x += labelWidth + entryGap;
    }
    if (row.hidden > 0) {
        painter.setPen(KitColors::secondary(palette(), 0.6));
        painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, hiddenText(row.hidden));
    }
}

} // namespace sayloom
