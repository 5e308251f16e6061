#pragma once

#include "appstate/AppState.h"

#include <QCoroTask>
#include <QUuid>

#include <functional>
#include <optional>

namespace sayloom {

// The places where windows and services of other areas join the shell, each filled once by the
// area that brings it. An empty slot does nothing, and the menu entry that would reach it shows
// disabled, so nothing claims to work before it exists.
struct ShellSlots {
    // The main window: shows it (creating it on first use).
    std::function<void()> showMainWindow;
    // The main window opens this meeting when it next shows.
    std::function<void(const QUuid &meetingID)> openMeetingInMainWindow;
    // The main window switches to its assistant when it next shows.
    std::function<void()> switchMainWindowToAssistant;
    // The settings window: shows it, centred while hidden.
    std::function<void()> showSettings;
    // The separate assistant window; the conversation counts only when it is created.
    std::function<void(const std::optional<QUuid> &conversationID)> showAssistantWindow;

    // The open dialog for one audio or video file to import.
    std::function<void()> chooseRecordingToImport;
    // The voiceprint exchange files.
    std::function<void()> importVoiceprints;
    std::function<void()> exportVoiceprints;

    // The live transcript window showing a meeting.
    std::function<void(const QUuid &meetingID)> showLiveWindow;
    // The meeting whose live draft can still be opened (none while nothing can).
    std::function<std::optional<QUuid>()> openableLiveDraft;

    // The call prompt panel.
    std::function<void(const CallPrompt &prompt)> showCallPrompt;
    std::function<void()> hideCallPrompt;

    // The MCP listener brought in line with "sayloom.mcpServer" (at launch and from its pane),
    // and its retry when the application becomes active.
    std::function<void()> applyMCPServerSetting;
    std::function<void()> retryMCPListener;
    // The companion service: started only while "sayloom.companion" is on, else stopped.
    std::function<void(bool enabled)> applyCompanionSetting;
    // Calendar links swept without forcing.
    std::function<QCoro::Task<>()> sweepCalendarLinks;

    static ShellSlots &shared();
};

} // namespace sayloom
