#pragma once

#include "settingswindow/MicrophoneUsersSection.h"
#include "settingswindow/SettingsForm.h"

#include <QCheckBox>

namespace sayloom {

class LaunchAtLoginRow;

// The "Запись" pane, built from the recording pane's table: every toggle and slider writes its
// key at once; the enable rules follow their keys.
class RecordingPane : public SettingsForm {
    Q_OBJECT
public:
    struct Options {
        // The microphone users; none: the application state's registry (or the process-wide one).
        MicListenerRegistry *registry = nullptr;
        std::optional<MicrophoneUsersSection::Sources> sources;
    };
    explicit RecordingPane(Options options, QWidget *parent = nullptr);
    explicit RecordingPane(QWidget *parent = nullptr);

    // The toggle or slider row of a key.
    QCheckBox *toggle(const QString &key) const;
    LabeledValueSlider *slider(const QString &key) const;
    MicrophoneUsersSection *microphoneUsers() const { return m_microphoneUsers; }
    LaunchAtLoginRow *launchAtLogin() const { return m_launchAtLogin; }

private:
    void applyEnableRules();

    QHash<QString, QCheckBox *> m_toggles;
    QHash<QString, LabeledValueSlider *> m_sliders;
    QList<std::pair<QWidget *, std::pair<int, int>>> m_controls;   // widget, (section, control)
    QList<std::pair<QGroupBox *, int>> m_sections;
    MicrophoneUsersSection *m_microphoneUsers = nullptr;
    LaunchAtLoginRow *m_launchAtLogin = nullptr;
};

} // namespace sayloom
