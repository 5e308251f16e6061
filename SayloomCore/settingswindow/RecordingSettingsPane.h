#pragma once

#include "settingswindow/SettingsFormControls.h"

#include <QList>
#include <QString>

namespace sayloom {

// The recording pane as data: its sections in order, each with its controls, the settings key
// every control writes, the value it shows while the key is absent (the key's getter's default)
// and the key whose Boolean enables it. The widget builds itself from this table.
namespace RecordingSettingsPane {

inline const QString liveAutoStartKey = QStringLiteral("sayloom.live.autoStart");

struct Control {
    enum class Kind { toggle, slider, note, launchAtLogin, microphoneUsers };
    Kind kind = Kind::note;
    QString key;            // toggles and sliders
    QString title;          // toggle and slider titles; the text of a note
    QString help;           // hover help; may be empty
    bool defaultFlag = false;
    double defaultValue = 0;
    SettingsFormControls::Slider slider; // sliders only
    QString enabledBy;      // a Boolean key that must be on (its own default applies); empty: always
};

struct Section {
    QString title;          // empty for the microphone users' own section
    QString enabledBy;      // the whole section; empty: always
    QList<Control> controls;
};

const QList<Section> &sections();

// The pane's value of a toggle's key: the stored Boolean, or the control's default while absent
// or not a Boolean.
bool flagValue(const Control &control);
// The pane's value of a slider's key: the stored number when it is above 0, else the default.
double numberValue(const Control &control);
// Whether a control is enabled now: its section's key and its own key both on.
bool isEnabled(const Section &section, const Control &control);
// The default of a toggle key of this pane (true when the key is not one of the pane's).
bool defaultFlagOf(const QString &key);

} // namespace RecordingSettingsPane

} // namespace sayloom
