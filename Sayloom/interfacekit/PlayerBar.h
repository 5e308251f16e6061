#pragma once

#include "interfacekit/SpeakerTimelineLayout.h"
#include "records/Speaker.h"
#include "records/Utterance.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QToolButton;

namespace sayloom {

class AudioPlaybackController;
class Playhead;
class SpeakerLegendView;
class SpeakerTimelineView;

// The playback position as "MM:SS" in a small rounded box; it follows the playhead by itself.
class PlayheadTimecode : public QWidget {
    Q_OBJECT
public:
    explicit PlayheadTimecode(Playhead *playhead, QWidget *parent = nullptr);
    QString text() const { return m_text; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void setTime(double seconds);
    QString m_text;
};

// The speaker under the pointer on the timeline: a dot, the name and "· MM:SS" in a capsule.
class HoverReadout : public QWidget {
    Q_OBJECT
public:
    explicit HoverReadout(QWidget *parent = nullptr);
    void setHover(const TimelineHover &hover);
    const TimelineHover &hover() const { return m_hover; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TimelineHover m_hover;
};

// The meeting's audio player: the speaker timeline above a row with the play button, the
// position, the legend (or the speaker under the pointer) and the duration. While the bar is on
// screen, Space toggles playback and the arrow keys jump 10 s, for key presses in the bar's own
// window only and never while a text field there is being edited.
class PlayerBar : public QWidget {
    Q_OBJECT
public:
    // The legend and the hover readout swap with a fade of this length.
    static constexpr int swapMilliseconds = 120;

    explicit PlayerBar(AudioPlaybackController *player, QWidget *parent = nullptr);
    ~PlayerBar() override;

    void setTranscript(const QList<Utterance> &utterances, qint64 signature, const QList<Speaker> &participants,
                       const MeetingSpeakerColors &colors = {});

    void togglePlayback();
    void seek(double delta);
    void installSeekKeyMonitor();
    void removeSeekKeyMonitor();
    bool hasSeekKeyMonitor() const { return m_seekKeyMonitor; }
    // Whether a key press goes on (true) or is taken by the player (false).
    bool handleKey(QObject *receiver, QKeyEvent *event);

    SpeakerTimelineView *timeline() const { return m_timeline; }
    SpeakerLegendView *legend() const { return m_legend; }
    HoverReadout *hoverReadout() const { return m_readout; }
    PlayheadTimecode *timecode() const { return m_timecode; }
    QToolButton *playButton() const { return m_playButton; }
    QLabel *durationLabel() const { return m_duration; }
    const std::optional<TimelineHover> &hover() const { return m_hover; }

Q_SIGNALS:
    // The user chose a moment on the timeline (the end of a click or drag).
    void committed(double seconds);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void refreshPlayState();
    void refreshDuration();
    void setHover(const std::optional<TimelineHover> &hover);
    void fadeIn(QWidget *widget);

    QPointer<AudioPlaybackController> m_player;
    SpeakerTimelineView *m_timeline;
    QToolButton *m_playButton;
    PlayheadTimecode *m_timecode;
    SpeakerLegendView *m_legend;
    HoverReadout *m_readout;
    QLabel *m_duration;
    bool m_hasParticipants = false;
    std::optional<TimelineHover> m_hover;
    bool m_seekKeyMonitor = false;
};

} // namespace sayloom
