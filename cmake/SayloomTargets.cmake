# Conventions shared by every target of the project.

set(SAYLOOM_WARNINGS -Wall -Wextra)
# Floating point exactly as written: recognition compares single-precision values against fixed
# thresholds, so no contraction into fused multiply-adds and no fast-math.
set(SAYLOOM_FP_FLAGS -ffp-contract=off -fno-fast-math)

function(sayloom_apply_conventions target)
    target_compile_options(${target} PRIVATE ${SAYLOOM_WARNINGS} ${SAYLOOM_FP_FLAGS})
    target_compile_definitions(${target} PRIVATE QT_NO_KEYWORDS QT_USE_QSTRINGBUILDER)
endfunction()

# Sources come from globs, and AUTOMOC's dependency file only knows the headers it saw last time:
# when the list of sources changes, drop the moc step's stamp so that it runs again.
function(sayloom_track_sources target)
    set(listing "${CMAKE_CURRENT_BINARY_DIR}/${target}.sources")
    set(previous "")
    if(EXISTS "${listing}")
        file(READ "${listing}" previous)
    endif()
    if(NOT previous STREQUAL "${ARGN}")
        file(WRITE "${listing}" "${ARGN}")
        file(REMOVE "${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp")
    endif()
endfunction()

# A library made of every source under its folder; one folder per area inside it, so areas can
# be added without touching the build files.
function(sayloom_add_library target folder)
    cmake_parse_arguments(ARG "" "" "PUBLIC_LIBS;PRIVATE_LIBS;EXCLUDE" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
        "${folder}/*.cpp" "${folder}/*.h" "${folder}/*.c")
    foreach(pattern IN LISTS ARG_EXCLUDE)
        list(FILTER sources EXCLUDE REGEX "${pattern}")
    endforeach()
    set(compiled ${sources})
    list(FILTER compiled INCLUDE REGEX "\\.(cpp|c)$")
    if(NOT compiled)
        # Nothing to compile yet: the library only carries its include folder and dependencies.
        add_library(${target} INTERFACE)
        target_include_directories(${target} INTERFACE "${folder}")
        target_link_libraries(${target} INTERFACE ${ARG_PUBLIC_LIBS})
        return()
    endif()
    add_library(${target} STATIC ${sources})
    sayloom_track_sources(${target} ${sources})
    target_include_directories(${target} PUBLIC "${folder}")
    target_link_libraries(${target} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
    sayloom_apply_conventions(${target})
endfunction()

# One test binary per folder under tests/<library>/<area>/.
# `gui` binaries get a QApplication, the rest a QCoreApplication.
function(sayloom_add_test_area library area)
    cmake_parse_arguments(ARG "GUI" "" "LIBS;ENVIRONMENT;PROPERTIES;DEPENDS" ${ARGN})
    set(folder "${CMAKE_CURRENT_SOURCE_DIR}/${area}")
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${folder}/*.cpp" "${folder}/*.h")
    string(REPLACE "/" "_" flat "${area}")
    set(target "test_${flat}")
    add_executable(${target} ${sources})
    sayloom_track_sources(${target} ${sources})
    if(ARG_GUI)
        target_link_libraries(${target} PRIVATE sayloom_test_main_gui)
    else()
        target_link_libraries(${target} PRIVATE sayloom_test_main_core)
    endif()
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} sayloom_startup)
    if(ARG_DEPENDS)
        add_dependencies(${target} ${ARG_DEPENDS})
    endif()
    target_include_directories(${target} PRIVATE "${folder}")
    target_compile_options(${target} PRIVATE -include "${CMAKE_SOURCE_DIR}/tests/common/QtPrinters.h")
    sayloom_apply_conventions(${target})
    # One label per test, the area's name (`ctest -L store`); names carry the area too, so that
    # two areas may hold suites of the same name.
    get_filename_component(label "${area}" NAME)
    set(properties LABELS ${label} TIMEOUT 300)
    if(ARG_ENVIRONMENT)
        list(APPEND properties ENVIRONMENT "${ARG_ENVIRONMENT}")
    endif()
    if(ARG_PROPERTIES)
        list(APPEND properties ${ARG_PROPERTIES})
    endif()
    # Listing the tests starts the binary; on a busy machine the first start of a large one takes
    # longer than CMake's 5 s default, and the whole run would stop before any test.
    gtest_discover_tests(${target}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 300
        TEST_PREFIX "${label}."
        WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
        PROPERTIES ${properties})
endfunction()
