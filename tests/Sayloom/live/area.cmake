# The replay command is tested through the real program: build it first. The entry tests' program
# sandbox serves here too.
set(AREA_DEPENDS sayloom)
cmake_language(DEFER CALL target_sources test_Sayloom_live PRIVATE
    "${CMAKE_CURRENT_SOURCE_DIR}/Sayloom/entry/ProgramProcess.cpp")
cmake_language(DEFER CALL target_include_directories test_Sayloom_live PRIVATE
    "${CMAKE_CURRENT_SOURCE_DIR}/Sayloom/entry")
