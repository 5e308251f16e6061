#pragma once

#include "echo/MicEchoGate.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace sayloom {

// The shared playback position of one player, for the transcript, timeline and player views.
class Playhead : public QObject {
    Q_OBJECT
public:
    double time() const { return m_time; }
    void setTime(double time);

Q_SIGNALS:
    void timeChanged(double time);

private:
    double m_time = 0;
};

class PlaybackEngine;

// Plays all tracks of a meeting together on one timeline through the sound server, publishes the
// playhead, plays single stretches with an automatic stop and silences the microphone track
// outside the gate. Main thread only.
class AudioPlaybackController : public QObject {
    Q_OBJECT
public:
    explicit AudioPlaybackController(QObject *parent = nullptr);
    ~AudioPlaybackController() override;

    bool isPlaying() const { return m_isPlaying; }
    double duration() const { return m_duration; }
    bool hasAudio() const { return m_hasAudio; }
    Playhead *playhead() const { return m_playhead; }
    // Where playback pauses by itself; set after `seek` and `play`, which clear it.
    std::optional<double> stopAt;

    // Replaces what was loaded; the tracks open on a worker thread.
    void load(const QStringList &trackURLs, const std::optional<QString> &micURL, const std::optional<MicEchoGate> &gate);
    void unload();
    void publishAvailability(bool hasAudio, double duration);
    void play(bool restartAtEnd);
    void pause();
    void seek(double seconds);
    void setMicGate(const std::optional<MicEchoGate> &gate);

    // For views and tests: the opened tracks and the microphone track's target volume.
    int trackCount() const;
    std::optional<float> micVolume() const;

Q_SIGNALS:
    void isPlayingChanged(bool playing);
    void durationChanged(double duration);
    void hasAudioChanged(bool hasAudio);
    void loaded();

private:
    void install(std::shared_ptr<PlaybackEngine> engine, int generation);
    void applyGate(double fadeSeconds);
    void tick();
    void setPlaying(bool playing);
    void stopTimer();

    bool m_isPlaying = false;
    double m_duration = 0;
    bool m_hasAudio = false;
    Playhead *m_playhead;
    std::shared_ptr<PlaybackEngine> m_engine;
    std::optional<MicEchoGate> m_micGate;
    std::optional<QString> m_micURL;
    int m_loadGeneration = 0;
    QTimer *m_timer = nullptr;
};

} // namespace sayloom
