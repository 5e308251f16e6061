# The replay command is tested through the real program: build it first. One test records a call on
# the shared sound server, so the area runs alone (see capture/area.cmake). The capture tests' sound
# helpers and the entry tests' program sandbox serve here too.
set(AREA_PROPERTIES RESOURCE_LOCK sound-server RUN_SERIAL TRUE)
set(AREA_DEPENDS sayloom)
cmake_language(DEFER CALL target_sources test_Sayloom_live PRIVATE
    "${CMAKE_CURRENT_SOURCE_DIR}/Sayloom/capture/CaptureTestSupport.cpp"
    "${CMAKE_CURRENT_SOURCE_DIR}/Sayloom/entry/ProgramProcess.cpp")
cmake_language(DEFER CALL target_include_directories test_Sayloom_live PRIVATE
    "${CMAKE_CURRENT_SOURCE_DIR}/Sayloom/capture" "${CMAKE_CURRENT_SOURCE_DIR}/Sayloom/entry")
