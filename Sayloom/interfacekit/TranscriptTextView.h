#pragma once

#include "interfacekit/SelectableTextView.h"
#include "interfacekit/TranscriptTextPlan.h"

#include <QPointer>

#include <optional>

namespace sayloom {

class WindowResizeBurst;

// The text of one transcript row as one selectable text. While its window is being resized it
// answers height questions with an estimate from its earlier exact measurements, without laying
// out; when the resize ends, every row that estimated asks for one shared re-measure.
class TranscriptTextView : public SelectableTextView {
    Q_OBJECT
public:
    explicit TranscriptTextView(QWidget *parent = nullptr);

    void apply(const QList<UtteranceGroup::Part> &parts, bool muted);
    std::optional<QSizeF> measure(std::optional<double> width) override;

    double lineHeight() const;
    bool isLiveResizing() const { return m_liveResizing; }
    bool servedApproximate() const { return m_servedApproximate; }
    const TranscriptMeasureCache &cache() const { return m_cache; }
    TranscriptMeasureCache &cache() { return m_cache; }
    int renderCount() const { return m_renderCount; }

    // The window's resize began or ended (called by the window's resize watcher).
    void willStartLiveResize();
    void didEndLiveResize();

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void render();
    void watchWindow();

    std::optional<QList<UtteranceGroup::Part>> m_renderedParts;
    std::optional<bool> m_renderedMuted;
    TranscriptMeasureCache m_cache;
    bool m_servedApproximate = false;
    bool m_liveResizing = false;
    int m_renderCount = 0;
    QPointer<QWidget> m_watchedWindow;
};

// Turns a burst of a window's resize events into one resize: it starts with the first event and
// ends 200 ms after the last. One per window, created on first use.
class WindowResizeBurst : public QObject {
    Q_OBJECT
public:
    static WindowResizeBurst *of(QWidget *window);
    static constexpr int quietMilliseconds = 200;
    bool isResizing() const { return m_resizing; }
    // One resize event of the window.
    void windowResized();

Q_SIGNALS:
    void started();
    void ended();

private:
    explicit WindowResizeBurst(QWidget *window);
    class QTimer *m_quiet;
    bool m_resizing = false;
};

} // namespace sayloom
