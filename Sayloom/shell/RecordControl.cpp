#include "shell/RecordControl.h"

#include "shell/ShellSymbols.h"
#include "shell/StatusItemModel.h"

#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace sayloom {

namespace RecordControlTexts {

QString helpText(RecordingStatus status, bool micCaptureFailed, bool micPermissionDenied, bool systemCaptureFailed)
{
    switch (status) {
    case RecordingStatus::idle:
        return u"Начать запись звонка"_s;
    case RecordingStatus::stopping:
        return u"Останавливаю запись…"_s;
    case RecordingStatus::recording:
        break;
    }
    if (systemCaptureFailed)
        return u"Запись звука собеседников прервалась — Sayloom перезапускает захват сам, встречу останавливать не нужно. "_s
               u"Нажмите, чтобы остановить."_s;
    if (micPermissionDenied)
        return u"Запись идёт без вашего голоса — нет доступа к микрофону. Выдайте его в настройках. Нажмите, чтобы остановить."_s;
    if (micCaptureFailed)
        return u"Запись микрофона прервалась (проверьте аудио-устройство). Запись продолжается. Нажмите, чтобы остановить."_s;
    return u"Остановить запись"_s;
}

QString accessibilityLabel(RecordingStatus status)
{
    switch (status) {
    case RecordingStatus::idle:
        return u"Начать запись"_s;
    case RecordingStatus::recording:
        return u"Остановить запись"_s;
    case RecordingStatus::stopping:
        return u"Останавливаю запись"_s;
    }
    return {};
}

} // namespace RecordControlTexts

RecordControl::RecordControl(AppState &appState, Environment environment, QWidget *parent)
    : QToolButton(parent), m_appState(appState), m_environment(std::move(environment))
{
    setObjectName(u"recordControl"_s);
    setAutoRaise(true);
    m_ticker = new QTimer(this);
    m_ticker->setSingleShot(true);
    m_ticker->setTimerType(Qt::PreciseTimer);
    connect(m_ticker, &QTimer::timeout, this, &RecordControl::tick);
    connect(this, &QToolButton::clicked, this, [this] {
        // The state itself decides: start when idle, stop when recording, nothing while stopping.
        m_appState.toggleRecording();
    });
    for (const auto signal : {&AppState::statusChanged, &AppState::micCaptureFailedChanged, &AppState::micPermissionDeniedChanged,
                              &AppState::systemCaptureFailedChanged})
        connect(&m_appState, signal, this, &RecordControl::refresh);
    connect(&m_appState, &AppState::recordingStartedAtChanged, this, [this] {
        // The ticker is keyed by the start date: a new start restarts it, a cleared one ends it.
        m_ticker->stop();
        tick();
    });
    tick();
}

Date RecordControl::now() const
{
    return m_environment.now ? m_environment.now() : Date::now();
}

QString RecordControl::shownElapsedText() const
{
    const auto startedAt = m_appState.recordingStartedAt();
    if (!startedAt)
        return QString();
    if (m_elapsedStart == startedAt)
        return m_elapsedText;
    // Never the previous recording's time before the ticker caught up.
    return formatRecordingElapsed(now().secondsSince1970() - startedAt->secondsSince1970());
}

void RecordControl::tick()
{
    const auto startedAt = m_appState.recordingStartedAt();
    if (startedAt) {
        const double seconds = std::max(0.0, now().secondsSince1970() - startedAt->secondsSince1970());
        m_elapsedText = formatRecordingElapsed(seconds);
        m_elapsedStart = startedAt;
        // Right after the next whole second of recording time, at least 50 ms on.
        const double wait = std::max(std::floor(seconds) + 1 - seconds, 0.05);
        m_ticker->start(std::chrono::milliseconds(qint64(std::ceil(wait * 1000))));
    }
    refresh();
}

void RecordControl::refresh()
{
    const RecordingStatus status = m_appState.status();
    const bool micProblem = m_appState.micCaptureFailed() || m_appState.micPermissionDenied();
    m_micWarning = status == RecordingStatus::recording && micProblem;
    m_systemWarning = status == RecordingStatus::recording && m_appState.systemCaptureFailed();
    setToolTip(RecordControlTexts::helpText(status, m_appState.micCaptureFailed(), m_appState.micPermissionDenied(),
                                            m_appState.systemCaptureFailed()));
    setAccessibleName(RecordControlTexts::accessibilityLabel(status));
    setEnabled(status != RecordingStatus::stopping);
    switch (status) {
    case RecordingStatus::idle:
        setToolButtonStyle(Qt::ToolButtonIconOnly);
        setIcon(ShellSymbols::icon(u"record.circle"_s));
        setText(u"●"_s);
        setStyleSheet(QString());
        break;
    case RecordingStatus::recording: {
        setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        setIcon(ShellSymbols::icon(u"stop.fill"_s));
        QStringList parts;
        parts.append(u"■"_s);
        const QString elapsed = shownElapsedText();
        if (!elapsed.isEmpty())
            parts.append(elapsed);
        if (m_micWarning)
            parts.append(u"🎤̸"_s);
        if (m_systemWarning)
            parts.append(u"🔇"_s);
        setText(parts.join(u' '));
        setStyleSheet(u"QToolButton { color: rgb(255,59,48); font-family: 'DejaVu Sans Mono', monospace; }"_s);
        break;
    }
    case RecordingStatus::stopping:
        setToolButtonStyle(Qt::ToolButtonIconOnly);
        setIcon(ShellSymbols::icon(u"process-working"_s));
        setText(u"…"_s);
        setStyleSheet(QString());
        break;
    }
}

} // namespace sayloom
