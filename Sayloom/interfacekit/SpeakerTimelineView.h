#pragma once

#include "interfacekit/SpeakerTimelineLayout.h"
#include "records/Speaker.h"
#include "records/Utterance.h"

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace sayloom {

class Playhead;

// The playback position on the timeline: a line through the track and a knob above it. It is the
// only part of the timeline that follows playback; moving it never redraws the bars.
class PlayheadMarker : public QWidget {
    Q_OBJECT
public:
    static constexpr int knob = 10;
    PlayheadMarker(Playhead *playhead, QWidget *timeline);
    // Re-places the marker for the playhead's time over the track.
    void place();
    void setTotal(double total);
    int paintCount() const { return m_paintCount; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<Playhead> m_playhead;
    double m_total = 0.1;
    int m_paintCount = 0;
};

// The speaker timeline of the player: a 28 px track on which every transcript line is a bar in
// its speaker's colour. A click or a drag seeks; hovering names the speaker under the pointer.
class SpeakerTimelineView : public QWidget {
    Q_OBJECT
public:
    static constexpr int trackHeight = 28;
    // Room above and below the track for the marker's knob and line.
    static constexpr int topPadding = 7;
    static constexpr int bottomPadding = 4;

    explicit SpeakerTimelineView(Playhead *playhead, QWidget *parent = nullptr);

    void setLines(const QList<Utterance> &utterances, qint64 signature);
    void setParticipants(const QList<Speaker> &participants, const MeetingSpeakerColors &colors);
    void setDuration(double duration);

    double total() const;
    QRect trackRect() const;
    // The blocks for the current inputs, rebuilt only when their key changed.
    const QList<TimelineBlock> &blocks();
    const TimelineBlockCache &cache() const { return m_cache; }
    // Draws the track (background, border, bars) at the given size.
    void drawTrack(QPainter &painter, const QSizeF &size);
    // How often the bars were drawn into the track's picture.
    int trackDrawCount() const { return m_trackDrawCount; }
    PlayheadMarker *marker() const { return m_marker; }
    QWidget *hoverLine() const { return m_hoverLine; }
    std::optional<double> hoverX() const { return m_hoverX; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void seekRequested(double seconds);   // during a drag
    void committed(double seconds);       // when a click or drag ends
    void hovered(const sayloom::TimelineHover &hover);
    void hoverEnded();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    double timeAt(double x) const;
    void updateHover(double x);
    void invalidateTrack();

    QList<Utterance> m_utterances;
    qint64 m_signature = 0;
    QList<Speaker> m_participants;
    MeetingSpeakerColors m_colors;
    double m_duration = 0;
    TimelineBlockCache m_cache;
    QPixmap m_track;
    std::optional<TimelineBlockKey> m_trackKey;
    int m_trackDrawCount = 0;
    bool m_scrubbing = false;
    std::optional<double> m_hoverX;
    PlayheadMarker *m_marker;
    QWidget *m_hoverLine;
};

} // namespace sayloom
