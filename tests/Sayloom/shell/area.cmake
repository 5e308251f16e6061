# The shell under the real X server of the test environment (the tray needs its tray host), the
# quit of a recording program on the shared sound server: these tests run alone.
set(AREA_ENVIRONMENT QT_QPA_PLATFORM=xcb)
set(AREA_PROPERTIES RESOURCE_LOCK sound-server RUN_SERIAL TRUE)
set(AREA_DEPENDS sayloom)
# The recording flow's state fixture, the capture tests' track probe and the entry tests' program
# sandbox.
cmake_language(DEFER CALL target_sources test_Sayloom_shell PRIVATE
    "${CMAKE_CURRENT_SOURCE_DIR}/Sayloom/capture/CaptureTestSupport.cpp"
    "${CMAKE_CURRENT_SOURCE_DIR}/Sayloom/capture/TrackProbe.cpp"
    "${CMAKE_CURRENT_SOURCE_DIR}/Sayloom/entry/ProgramProcess.cpp"
    "${CMAKE_CURRENT_SOURCE_DIR}/Sayloom/appstate/RecordingFlowSupport.h"
    "${CMAKE_CURRENT_SOURCE_DIR}/Sayloom/appstate/Gate.h"
    "${CMAKE_CURRENT_SOURCE_DIR}/Sayloom/appstate/BusStandIns.h")
cmake_language(DEFER CALL target_include_directories test_Sayloom_shell PRIVATE
    "${CMAKE_CURRENT_SOURCE_DIR}/Sayloom/appstate" "${CMAKE_CURRENT_SOURCE_DIR}/Sayloom/capture"
    "${CMAKE_CURRENT_SOURCE_DIR}/Sayloom/entry" "${CMAKE_CURRENT_SOURCE_DIR}/Sayloom/recording"
    "${CMAKE_CURRENT_SOURCE_DIR}/Sayloom/desktop")
