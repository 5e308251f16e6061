# One test closes a recording made by the real recorder on the shared sound server.
set(AREA_PROPERTIES RESOURCE_LOCK sound-server)
# The capture tests' lifecycle-line collector.
cmake_language(DEFER CALL target_sources test_Sayloom_pipelinequeue PRIVATE
    "${CMAKE_CURRENT_SOURCE_DIR}/Sayloom/capture/CaptureTestSupport.cpp")
cmake_language(DEFER CALL target_include_directories test_Sayloom_pipelinequeue PRIVATE
    "${CMAKE_CURRENT_SOURCE_DIR}/Sayloom/capture")
