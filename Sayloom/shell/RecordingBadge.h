#pragma once

#include <QIcon>
#include <QObject>
#include <QPixmap>
#include <QTimer>

#include <vector>

namespace sayloom {

// The recording dot of the tray icon: a 6×6 dot, 1 px in from the right and 2 px down from the top
// of the 18×18 icon, red or (with `warning`) orange. A tray icon is an image, so the dot is painted
// into it, and its pulse (opacity 1 ↔ 0.55, 0.6 s each way, eased in and out) is a series of frames
// painted in advance and shown one after another on a timer.
class RecordingBadge : public QObject {
    Q_OBJECT
public:
    static constexpr int iconSize = 18;
    static constexpr int dotSize = 6;
    static constexpr double pulseLowOpacity = 0.55;
    static constexpr int pulseHalfPeriodMs = 600;
    static constexpr int frameIntervalMs = 50;

    explicit RecordingBadge(QObject *parent = nullptr);

    // The icon the dot is painted on.
    void setBase(const QPixmap &base);
    bool isVisible() const { return m_visible; }
    void setVisible(bool visible);
    bool warning() const { return m_warning; }
    void setWarning(bool warning);
    // Starts the pulse unless it runs already.
    void startPulse();
    // Ends the pulse and restores full opacity.
    void stopPulse();
    bool isPulsing() const { return m_timer.isActive(); }
    // The dot's opacity in the frame shown now.
    double opacity() const;

    // The icon as it should be shown now.
    QIcon icon() const;
    // The image of the icon at a given dot opacity (the dot left out while hidden).
    QPixmap frame(double opacity) const;
    // The dot's rectangle inside the icon.
    static QRect dotRect();
    // The opacities of one pulse half-period, 1 first and 0.55 last, eased in and out.
    static std::vector<double> pulseOpacities();

Q_SIGNALS:
    // The icon to show changed.
    void iconChanged();

private:
    void advance();

    QPixmap m_base;
    bool m_visible = false;
    bool m_warning = false;
    QTimer m_timer;
    std::vector<double> m_opacities;
    mutable std::vector<QPixmap> m_frames;   // the pulse frames of the current colour
    int m_step = 0;   // position in the ping-pong walk over m_frames
};

} // namespace sayloom
