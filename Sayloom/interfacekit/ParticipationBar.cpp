#include "interfacekit/ParticipationBar.h"

#include "interfacekit/KitLayouts.h"
#include "interfacekit/KitStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace sayloom {

namespace {

constexpr double gap = 1.5;

class SegmentsView : public QWidget {
public:
    SegmentsView(const ParticipationBreakdown &breakdown, const MeetingSpeakerColors &colors, QWidget *parent)
        : QWidget(parent), m_breakdown(breakdown), m_colors(colors)
    {
        setFixedHeight(12);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath capsule;
        capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        painter.setClipPath(capsule);
        const auto extents = ParticipationBar::segmentExtents(m_breakdown, width());
        for (qsizetype i = 0; i < extents.size(); ++i) {
            const QColor color = KitColors::speakerColor(ParticipationBar::segmentColor(m_breakdown.segments[i], m_colors), palette());
            painter.fillRect(QRectF(extents[i].first, 0, extents[i].second, height()), color);
        }
    }

private:
    ParticipationBreakdown m_breakdown;
    MeetingSpeakerColors m_colors;
};

class Swatch : public QWidget {
public:
    Swatch(const QColor &color, QWidget *parent) : QWidget(parent), m_color(color) { setFixedSize(9, 9); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 2.5, 2.5);
        painter.fillPath(path, m_color);
    }

private:
    QColor m_color;
};

} // namespace

SpeakerColor ParticipationBar::segmentColor(const ParticipationBreakdown::Segment &segment, const MeetingSpeakerColors &colors)
{
    if (std::optional<SpeakerColor> assigned = colors.color(segment.speakerID))
        return *assigned;
    if (segment.colorIndex >= 0 && segment.colorIndex < SpeakerPalette::count)
        return SpeakerColor::palette(int(segment.colorIndex));
    return SpeakerColor::secondary();
}

QList<std::pair<double, double>> ParticipationBar::segmentExtents(const ParticipationBreakdown &breakdown, double width)
{
    const qsizetype n = breakdown.segments.size();
    const double usable = std::max(width - gap * double(std::max<qsizetype>(n - 1, 0)), 0.0);
    QList<std::pair<double, double>> extents;
    double x = 0;
    for (const ParticipationBreakdown::Segment &segment : breakdown.segments) {
        const double segmentWidth = std::max(2.0, usable * segment.fraction);
        extents.append({x, segmentWidth});
        x += segmentWidth + gap;
    }
    return extents;
}

ParticipationBar::ParticipationBar(const ParticipationBreakdown &breakdown, const MeetingSpeakerColors &colors, QWidget *parent)
    : QWidget(parent), m_breakdown(breakdown), m_colors(colors)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(8);
    m_bar = new SegmentsView(breakdown, colors, this);
    column->addWidget(m_bar);
    m_legend = new QWidget(this);
    auto *grid = new AdaptiveColumnsLayout(150, 12, 6, m_legend);
    const QFont caption = TextStyles::font(TextStyle::caption);
    for (const ParticipationBreakdown::Segment &segment : breakdown.segments) {
        auto *entry = new QWidget(m_legend);
        entry->setObjectName(segment.id());
        auto *row = new QHBoxLayout(entry);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        row->addWidget(new Swatch(KitColors::speakerColor(segmentColor(segment, colors), palette()), entry), 0, Qt::AlignVCenter);
        auto *name = new QLabel(segment.name, entry);
        name->setTextFormat(Qt::PlainText);
        name->setFont(caption);
        row->addWidget(name, 0, Qt::AlignVCenter);
        auto *percent = new QLabel(QString::number(segment.percent) + u'%', entry);
        percent->setFont(caption);
        KitColors::setTextColor(percent, KitColors::secondary(palette()));
        row->addWidget(percent, 0, Qt::AlignVCenter);
        row->addStretch(1);
        grid->addWidget(entry);
    }
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    m_legend->setSizePolicy(policy);
    column->addWidget(m_legend);
}

} // namespace sayloom
