#pragma once

#include "interfacekit/SpeakerLegendEntries.h"
#include "records/Speaker.h"

#include <QWidget>

namespace sayloom {

// Which colour on the timeline belongs to whom: dots with short names, shrinking to the room it
// gets by folding the unnamed voices, then by showing the first 5, 3 or 1 entries and "+N".
class SpeakerLegendView : public QWidget {
    Q_OBJECT
public:
    explicit SpeakerLegendView(QWidget *parent = nullptr);

    void setParticipants(const QList<Speaker> &participants, const MeetingSpeakerColors &colors);
    // The row shown at the current width.
    SpeakerLegendEntries::Row shownRow() const;
    const QList<SpeakerLegendEntries::Row> &candidates() const { return m_candidates; }
    double rowWidth(const SpeakerLegendEntries::Row &row) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<SpeakerLegendEntries::Row> m_candidates;
};

} // namespace sayloom
