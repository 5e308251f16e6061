# The command tests start the real program and use the entry tests' sandbox.
cmake_language(DEFER CALL add_dependencies test_Sayloom_meetingaudio sayloom)
cmake_language(DEFER CALL target_sources test_Sayloom_meetingaudio PRIVATE
    "${CMAKE_CURRENT_SOURCE_DIR}/Sayloom/entry/ProgramProcess.cpp")
cmake_language(DEFER CALL target_include_directories test_Sayloom_meetingaudio PRIVATE
    "${CMAKE_CURRENT_SOURCE_DIR}/Sayloom/entry")
# The capture tests' lifecycle-line collector.
cmake_language(DEFER CALL target_sources test_Sayloom_meetingaudio PRIVATE
    "${CMAKE_CURRENT_SOURCE_DIR}/Sayloom/capture/CaptureTestSupport.cpp")
cmake_language(DEFER CALL target_include_directories test_Sayloom_meetingaudio PRIVATE
    "${CMAKE_CURRENT_SOURCE_DIR}/Sayloom/capture")
