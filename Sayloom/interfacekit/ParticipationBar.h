#pragma once

#include "interfacekit/MeetingSpeakerColors.h"
#include "participants/ParticipationBreakdown.h"

#include <QWidget>

namespace sayloom {

// The share-of-talk bar of a meeting: one coloured segment per voice in a 12 px capsule, and a
// legend of names and percentages in adaptive columns below it.
class ParticipationBar : public QWidget {
    Q_OBJECT
public:
    explicit ParticipationBar(const ParticipationBreakdown &breakdown, const MeetingSpeakerColors &colors = {},
                              QWidget *parent = nullptr);

    // The meeting colour of the segment's voice, else its palette colour, else the secondary one
    // (the folded segment of the other voices).
    static SpeakerColor segmentColor(const ParticipationBreakdown::Segment &segment, const MeetingSpeakerColors &colors);
    // Left edge and width of every segment on a bar `width` wide.
    static QList<std::pair<double, double>> segmentExtents(const ParticipationBreakdown &breakdown, double width);

    QWidget *bar() const { return m_bar; }
    QWidget *legend() const { return m_legend; }

private:
    ParticipationBreakdown m_breakdown;
    MeetingSpeakerColors m_colors;
    QWidget *m_bar;
    QWidget *m_legend;
};

} // namespace sayloom
