#include "settingswindow/RecordingPane.h"

#include "appstate/AppState.h"
#include "capture/MicListenerRegistry.h"
#include "settings/AppSettings.h"
#include "settingswindow/LaunchAtLoginRow.h"
#include "settingswindow/RecordingSettingsPane.h"

#include <QSignalBlocker>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace sayloom {

namespace {

namespace Pane = RecordingSettingsPane;
using Kind = Pane::Control::Kind;

} // namespace

RecordingPane::RecordingPane(Options options, QWidget *parent) : SettingsForm(u"Запись"_s, parent)
{
    setObjectName(u"recordingPane"_s);
    const QList<Pane::Section> &sections = Pane::sections();
    for (int s = 0; s < sections.size(); ++s) {
        const Pane::Section &description = sections[s];
        if (description.controls.size() == 1 && description.controls.first().kind == Kind::microphoneUsers) {
            MicListenerRegistry *registry = options.registry;
            if (!registry)
                registry = AppState::hasShared() ? &AppState::shared().micListeners() : &MicListenerRegistry::shared();
            MicrophoneUsersSection::Sources sources =
                options.sources ? *options.sources : MicrophoneUsersSection::desktopSources();
            if (!options.sources && AppState::hasShared()) {
                // The recording flow's own poller reads the holders.
                CallDetector *detector = &AppState::shared().callDetector();
                sources.holders = [detector] { return detector->snapshot(); };
            }
            m_microphoneUsers = new MicrophoneUsersSection(*registry, std::move(sources));
            static_cast<QVBoxLayout *>(widget()->layout())->addWidget(m_microphoneUsers);
            continue;
        }
        QGroupBox *section = addSection(description.title);
        m_sections.append({section, s});
        QVBoxLayout *layout = layoutOf(section);
        for (int c = 0; c < description.controls.size(); ++c) {
            const Pane::Control &control = description.controls[c];
            switch (control.kind) {
            case Kind::toggle: {
                auto *toggle = new QCheckBox(control.title);
                toggle->setObjectName(control.key);
                toggle->setToolTip(control.help);
                toggle->setChecked(Pane::flagValue(control));
                const QString key = control.key;
                connect(toggle, &QCheckBox::toggled, this, [this, key](bool on) {
                    AppSettings::store().setBool(key, on);
                    applyEnableRules();
                });
                layout->addWidget(toggle);
                m_toggles.insert(control.key, toggle);
                m_controls.append({toggle, {s, c}});
                break;
            }
            case Kind::slider: {
                const QString key = control.key;
                auto *slider = new LabeledValueSlider(
                    control.slider, [control] { return Pane::numberValue(control); },
                    [key](double value) { AppSettings::store().setDouble(key, value); });
                slider->setObjectName(control.key);
                slider->setToolTip(control.help);
                layout->addWidget(slider);
                m_sliders.insert(control.key, slider);
                m_controls.append({slider, {s, c}});
                break;
            }
            case Kind::note:
                layout->addWidget(note(control.title));
                break;
            case Kind::launchAtLogin:
                m_launchAtLogin = new LaunchAtLoginRow;
                layout->addWidget(m_launchAtLogin);
                break;
            case Kind::microphoneUsers:
                break;
            }
        }
    }
    finish();
    applyEnableRules();
}

RecordingPane::RecordingPane(QWidget *parent) : RecordingPane(Options(), parent)
{
}

QCheckBox *RecordingPane::toggle(const QString &key) const
{
    return m_toggles.value(key);
}

LabeledValueSlider *RecordingPane::slider(const QString &key) const
{
    return m_sliders.value(key);
}

void RecordingPane::applyEnableRules()
{
    const QList<Pane::Section> &sections = Pane::sections();
    for (const auto &[widget, position] : m_controls) {
        const Pane::Section &section = sections[position.first];
        widget->setEnabled(Pane::isEnabled(section, section.controls[position.second]));
    }
    for (const auto &[box, index] : m_sections) {
        const Pane::Section &section = sections[index];
        // A disabled section greys out its notes too.
        box->setEnabled(section.enabledBy.isEmpty()
                        || AppSettings::flag(section.enabledBy, Pane::defaultFlagOf(section.enabledBy)));
    }
}

} // namespace sayloom
