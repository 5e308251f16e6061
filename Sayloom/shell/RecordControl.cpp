#include "shell/RecordControl.h"

#include "shell/ShellSymbols.h"
#include "shell/StatusItemModel.h"

#include <QHBoxLayout>
#include <QLabel>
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
    m_row = new QWidget(this);
    m_row->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *row = new QHBoxLayout(m_row);
    row->setContentsMargins(6, 2, 6, 2);
    row->setSpacing(6);
    const auto symbol = [this, row](const QString &name, const QString &fallback, const QString &colour) {
        auto *label = new QLabel(m_row);
        const QIcon icon = ShellSymbols::icon(name);
        if (icon.isNull())
            label->setText(fallback);
        else
            label->setPixmap(icon.pixmap(14, 14));
        label->setStyleSheet(u"color: "_s + colour + u';');
        row->addWidget(label);
        return label;
    };
    symbol(u"stop.fill"_s, u"■"_s, u"rgb(255,59,48)"_s);
    m_elapsedLabel = new QLabel(m_row);
    QFont digits = m_elapsedLabel->font();
    digits.setFamilies({u"DejaVu Sans Mono"_s, u"monospace"_s});
    m_elapsedLabel->setFont(digits);
    m_elapsedLabel->setStyleSheet(u"color: rgb(255,59,48);"_s);
    row->addWidget(m_elapsedLabel);
    m_micLabel = symbol(u"mic.slash.fill"_s, u"микр."_s, u"rgb(255,149,0)"_s);
    m_speakerLabel = symbol(u"speaker.slash.fill"_s, u"звук"_s, u"rgb(255,149,0)"_s);
    m_row->hide();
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
    const bool recording = status == RecordingStatus::recording;
    m_row->setVisible(recording);
    if (recording) {
        setIcon(QIcon());
        setText(QString());
        const QString elapsed = shownElapsedText();
        m_elapsedLabel->setText(elapsed);
        m_elapsedLabel->setVisible(!elapsed.isEmpty());
        m_micLabel->setVisible(m_micWarning);
        m_speakerLabel->setVisible(m_systemWarning);
        m_row->adjustSize();
        m_row->move(0, std::max(0, (height() - m_row->height()) / 2));
    } else if (status == RecordingStatus::idle) {
        setIcon(ShellSymbols::icon(u"record.circle"_s));
        setText(u"●"_s);
    } else {
        // A spinner stands for the running stop.
        setIcon(ShellSymbols::icon(u"process-working"_s));
        setText(u"…"_s);
    }
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    updateGeometry();
}

QSize RecordControl::sizeHint() const
{
    if (m_row && m_row->isVisibleTo(this))
        return m_row->sizeHint().expandedTo(QToolButton::sizeHint());
    return QToolButton::sizeHint();
}

} // namespace sayloom
