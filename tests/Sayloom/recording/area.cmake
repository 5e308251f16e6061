# A call recorded end to end on the shared sound server, by the state in this process and by the
# real program: these tests run alone (see capture/area.cmake). Screenshots need the X server.
set(AREA_PROPERTIES RESOURCE_LOCK sound-server RUN_SERIAL TRUE)
set(AREA_ENVIRONMENT "QT_QPA_PLATFORM=xcb")
set(AREA_DEPENDS sayloom)
# The capture tests' sound helpers and track probe, and the entry tests' program sandbox.
cmake_language(DEFER CALL target_sources test_Sayloom_recording PRIVATE
    "${CMAKE_CURRENT_SOURCE_DIR}/Sayloom/capture/CaptureTestSupport.cpp"
    "${CMAKE_CURRENT_SOURCE_DIR}/Sayloom/capture/TrackProbe.cpp"
    "${CMAKE_CURRENT_SOURCE_DIR}/Sayloom/entry/ProgramProcess.cpp")
cmake_language(DEFER CALL target_include_directories test_Sayloom_recording PRIVATE
    "${CMAKE_CURRENT_SOURCE_DIR}/Sayloom/capture" "${CMAKE_CURRENT_SOURCE_DIR}/Sayloom/entry")
