#pragma once

#include "appstate/AppState.h"
#include "foundation/Date.h"

#include <QCoroTask>
#include <QLabel>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <optional>

namespace sayloom {

// The texts of the record button by state and capture problems.
namespace RecordControlTexts {
// The help text (tooltip); while recording, the first capture problem that holds.
QString helpText(RecordingStatus status, bool micCaptureFailed, bool micPermissionDenied, bool systemCaptureFailed);
QString accessibilityLabel(RecordingStatus status);
} // namespace RecordControlTexts

// The start/stop button of the main window's toolbar: a record symbol when idle; while recording
// a red row of the stop symbol, the elapsed time and an orange crossed-out microphone or speaker
// when a track stopped capturing; a spinner (disabled) while stopping.
class RecordControl : public QToolButton {
    Q_OBJECT
public:
    struct Environment {
        std::function<Date()> now;   // none: the system clock
    };

    explicit RecordControl(AppState &appState, Environment environment = {}, QWidget *parent = nullptr);

    // The elapsed text the label shows now.
    QString shownElapsedText() const;
    // The time the recording row shows now (empty outside a recording).
    QString elapsedLabelText() const { return m_row->isVisibleTo(this) ? m_elapsedLabel->text() : QString(); }
    bool showsMicWarning() const { return m_micWarning; }
    bool showsSystemWarning() const { return m_systemWarning; }
    // Runs one step of the ticker (the timer runs it after each whole second of recording time).
    void tick();

    QSize sizeHint() const override;

private:
    void refresh();
    void scheduleTick();
    Date now() const;

    AppState &m_appState;
    Environment m_environment;
    QString m_elapsedText = QStringLiteral("00:00");
    std::optional<Date> m_elapsedStart;
    bool m_micWarning = false;
    bool m_systemWarning = false;
    QTimer *m_ticker = nullptr;
    // The recording row: stop symbol and elapsed time in red, the broken captures in orange.
    QWidget *m_row = nullptr;
    QLabel *m_elapsedLabel = nullptr;
    QLabel *m_micLabel = nullptr;
    QLabel *m_speakerLabel = nullptr;
};

} // namespace sayloom
