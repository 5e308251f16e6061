#pragma once

#include "capture/CaptureClock.h"
#include "capture/CaptureSettings.h"
#include "capture/DisplaySleepBlocker.h"
#include "capture/RecordingControlling.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace sayloom {

class MicrophoneCapturer;
class SystemAudioCapturer;

// The application's recorder: for each recording it checks the meeting folder, starts the
// system-audio capture and then the microphone aligned to it, forwards the captures' reports to
// the owner through the start ledger, keeps the display awake, and at the stop closes both tracks
// and answers the artifacts. Start and stop run on threads of their own; the owner awaits them
// from the main thread.
class AudioRecorder : public RecordingControlling {
public:
    struct Environment {
        // The recordings root in force, read anew at every start.
        std::function<QString()> recordingsRoot = defaultRecordingsRoot;
        // The capture settings in force, read anew at every start.
        std::function<CaptureSettings()> settings = CaptureSettings::fromAppSettings;
        std::shared_ptr<CaptureClock> clock = CaptureClock::system();
        CallAppResolver resolveCallApp;
        // Whether the microphone may be used.
        std::function<bool()> microphoneAccess = [] { return true; };
    };

    AudioRecorder();
    explicit AudioRecorder(Environment environment);

    // The recordings root of the storage location in force.
    static QString defaultRecordingsRoot();
    ~AudioRecorder() override;

    QString recordingsRoot() const;

    QCoro::Task<> start(QString folderName, SystemCaptureScope scope) override;
    std::optional<QString> systemFilterSummary() const override;
    QCoro::Task<std::optional<RecordingArtifacts>> stop() override;

    bool isRecording() const;
    const DisplaySleepBlocker &displayBlocker() const { return *m_displayBlocker; }
    // The running captures (tests and diagnostics).
    std::shared_ptr<SystemAudioCapturer> systemCapturer() const;
    std::shared_ptr<MicrophoneCapturer> microphoneCapturer() const;

private:
    void startBlocking(const QString &folderName, const SystemCaptureScope &scope);
    std::optional<RecordingArtifacts> stopBlocking();

    Environment m_environment;
    std::shared_ptr<DisplaySleepBlocker> m_displayBlocker = std::make_shared<DisplaySleepBlocker>();
    std::shared_ptr<CaptureStartLedger> m_startLedger = std::make_shared<CaptureStartLedger>();

    mutable std::mutex m_stateLock;   // taken inside the ledger's lock, never around it
    std::shared_ptr<MicrophoneCapturer> m_mic;
    std::shared_ptr<SystemAudioCapturer> m_system;
    std::optional<QString> m_folderName;
    std::optional<QString> m_directory;
    std::optional<QString> m_micURL;
    std::optional<QString> m_systemURL;
    std::optional<Date> m_startedAt;
    double m_startedAtHost = 0;
};

} // namespace sayloom
