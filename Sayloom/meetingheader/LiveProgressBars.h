#pragma once

#include "appstate/ProcessingProgress.h"

#include <QList>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace sayloom {

class AppState;

// One progress line: a spinner and the message, or a 160-pixel bar with the message and its
// percentage, and "Остановить" where the operation can be stopped from here.
class TranscribingBar : public QWidget {
    Q_OBJECT
public:
    TranscribingBar(const std::optional<ProcessingProgress> &progress, std::function<void()> onCancel, QWidget *parent = nullptr);

    QString text() const;
    bool isDeterminate() const;
    QProgressBar *bar() const { return m_bar; }
    QPushButton *stopButton() const { return m_stop; }

private:
    QProgressBar *m_bar;
    QLabel *m_text;
    QPushButton *m_stop = nullptr;
};

// The progress lines of the operations working on one meeting, in a fixed order: recognition
// (after a recording, a re-recognition or waiting in the queue), improvement, scenario, title and
// summary. Each comes and goes with its progress value; the stops belong to the application state.
class LiveProgressBars : public QWidget {
    Q_OBJECT
public:
    enum class Stop { none, reprocessing, improving, scenario, titling, summarizing };
    struct Line {
        std::optional<ProcessingProgress> progress;
        Stop stop = Stop::none;
        bool operator==(const Line &) const = default;
    };

    LiveProgressBars(AppState &state, const QUuid &meetingID, QWidget *parent = nullptr);

    void setMeetingID(const QUuid &meetingID);
    // What the state shows for the meeting now, in display order.
    static QList<Line> lines(const AppState &state, const QUuid &meetingID);
    static void stop(AppState &state, Stop stop);
    QList<TranscribingBar *> bars() const;

private:
    void rebuild();

    AppState &m_state;
    QUuid m_meetingID;
    QList<Line> m_shown;
    bool m_rebuildQueued = false;
};

} // namespace sayloom
