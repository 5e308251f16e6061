# The settings window over a real store file and the recording flow's state; the microphone users
# tests record from the shared sound server with parec, so these tests take its lock.
set(AREA_PROPERTIES RESOURCE_LOCK sound-server)
cmake_language(DEFER CALL target_sources test_Sayloom_settingswindow PRIVATE
    "${CMAKE_CURRENT_SOURCE_DIR}/Sayloom/appstate/RecordingFlowSupport.h"
    "${CMAKE_CURRENT_SOURCE_DIR}/Sayloom/appstate/Gate.h"
    "${CMAKE_CURRENT_SOURCE_DIR}/Sayloom/appstate/BusStandIns.h")
cmake_language(DEFER CALL target_include_directories test_Sayloom_settingswindow PRIVATE
    "${CMAKE_CURRENT_SOURCE_DIR}/Sayloom/appstate")
