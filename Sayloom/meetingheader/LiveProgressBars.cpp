#include "meetingheader/LiveProgressBars.h"

#include "appstate/AppState.h"
#include "interfacekit/KitStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace sayloom {

TranscribingBar::TranscribingBar(const std::optional<ProcessingProgress> &progress, std::function<void()> onCancel,
                                 QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    m_bar = new QProgressBar(this);
    m_bar->setTextVisible(false);
    const bool determinate = progress && progress->fraction;
    if (determinate) {
        m_bar->setRange(0, 1000);
        m_bar->setValue(int(std::lround(std::clamp(*progress->fraction, 0.0, 1.0) * 1000)));
        m_bar->setFixedWidth(160);
    } else {
        // A busy indicator at the small control size.
        m_bar->setRange(0, 0);
        m_bar->setFixedSize(48, 8);
    }
    m_text = new QLabel(determinate ? progress->displayText() : (progress ? progress->message : u"Распознавание…"_s), this);
    m_text->setFont(TextStyles::font(TextStyle::callout));
    layout->addWidget(m_bar, 0, Qt::AlignVCenter);
    layout->addWidget(m_text, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    if (onCancel) {
        m_stop = new QPushButton(u"Остановить"_s, this);
        m_stop->setIcon(QIcon(Symbols::pixmap(u"stop.circle"_s, KitColors::secondary(palette()), 14)));
        m_stop->setToolTip(u"Остановить распознавание"_s);
        connect(m_stop, &QPushButton::clicked, this, [onCancel = std::move(onCancel)] { onCancel(); });
        layout->addWidget(m_stop);
    }
}

QString TranscribingBar::text() const
{
    return m_text->text();
}

bool TranscribingBar::isDeterminate() const
{
    return m_bar->maximum() > 0;
}

LiveProgressBars::LiveProgressBars(AppState &state, const QUuid &meetingID, QWidget *parent)
    : QWidget(parent), m_state(state), m_meetingID(meetingID)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    const auto queue = [this] {
        if (m_rebuildQueued)
            return;
        m_rebuildQueued = true;
        QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
    };
    connect(&state.progress(), &ProgressCenter::lineChanged, this, queue);
    for (auto signal : {&AppState::processingMeetingIDChanged, &AppState::reprocessingMeetingIDChanged,
                        &AppState::improvingMeetingIDChanged, &AppState::runningScenarioMeetingIDChanged,
                        &AppState::titlingMeetingIDChanged, &AppState::summarizingMeetingIDChanged,
                        &AppState::processingQueueCountChanged, &AppState::pipelineBusyCountChanged})
        connect(&state, signal, this, queue);
    rebuild();
}

void LiveProgressBars::setMeetingID(const QUuid &meetingID)
{
    m_meetingID = meetingID;
    rebuild();
}

QList<LiveProgressBars::Line> LiveProgressBars::lines(const AppState &state, const QUuid &meetingID)
{
    QList<Line> shown;
    if (const std::optional<ProcessingProgress> processing = state.processingProgress(meetingID))
        shown.append(Line{processing, state.reprocessingMeetingID() == meetingID ? Stop::reprocessing : Stop::none});
    const auto add = [&shown](const std::optional<std::optional<ProcessingProgress>> &line, Stop stop) {
        if (line && *line)
            shown.append(Line{**line, stop});
    };
    add(state.improveProgress(meetingID), Stop::improving);
    // Only a scenario that works on this meeting (not a person or project of the same id).
    if (state.runningScenarioMeetingID() == meetingID)
        add(state.scenarioProgress(meetingID), Stop::scenario);
    add(state.titleProgress(meetingID), Stop::titling);
    add(state.summaryProgress(meetingID), Stop::summarizing);
    return shown;
}

void LiveProgressBars::stop(AppState &state, Stop stop)
{
    switch (stop) {
    case Stop::none:
        return;
    case Stop::reprocessing:
        state.stopReprocessing();
        return;
    case Stop::improving:
        state.stopImproving();
        return;
    case Stop::scenario:
        state.stopScenario();
        return;
    case Stop::titling:
        state.stopTitleSuggestion();
        return;
    case Stop::summarizing:
        state.stopSummaryRegeneration();
        return;
    }
}

QList<TranscribingBar *> LiveProgressBars::bars() const
{
    return findChildren<TranscribingBar *>(Qt::FindDirectChildrenOnly);
}

void LiveProgressBars::rebuild()
{
    m_rebuildQueued = false;
    const QList<Line> now = lines(m_state, m_meetingID);
    if (now == m_shown && bars().size() == now.size())
        return;
    m_shown = now;
    for (TranscribingBar *bar : bars()) {
        bar->hide();
        bar->deleteLater();
        bar->setParent(nullptr);
    }
    for (const Line &line : now) {
        std::function<void()> onCancel;
        if (line.stop != Stop::none)
            onCancel = [this, stop = line.stop] { LiveProgressBars::stop(m_state, stop); };
        layout()->addWidget(new TranscribingBar(line.progress, std::move(onCancel), this));
    }
    setVisible(!now.isEmpty());
}

} // namespace sayloom
