#pragma once

#include "AppStateStore.h"
#include "TestSupport.h"

#include "appstate/AppState.h"
#include "capture/AudioRecorder.h"
#include "meetingaudio/RecordingImport.h"
#include "settings/AppSettings.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace sayloom::testing {

// A headless application state on a real store file whose data folder is the one in force;
// alerts and informational notices are collected (notices by their title).
class StateFixture : public ::testing::Test {
public:
    void SetUp() override { AppSettings::StorageLocation::setCustomDataDirectory(store.folder()); }
    void TearDown() override
    {
        m_state.reset();
        AppSettings::StorageLocation::setCustomDataDirectory(std::nullopt);
    }

    // `run` replaces the transcription a queued job is handed to (none: the real run).
    AppState &makeState(std::function<QCoro::Task<>(TranscriptionRunInput)> run = {})
    {
        AppState::Options options;
        options.headless = true;
        options.container = store.sharedContainer();
        options.systemBus = [] { return QDBusConnection(QStringLiteral("no-system-bus")); };
        options.presentAlert = [this](const QString &title, const QString &text) {
            alerts.append(title + QStringLiteral(": ") + text);
        };
        options.runTranscription = std::move(run);
        m_state = std::make_unique<AppState>(std::make_shared<AudioRecorder>(), std::move(options));
        interaction.inform = [this](const QString &title, const QString &) { alerts.append(title); };
        return *m_state;
    }

    AppStateStore store;
    QStringList alerts;
    RecordingImport::Interaction interaction;

private:
    std::unique_ptr<AppState> m_state;
};

} // namespace sayloom::testing
