# Every outside library the project uses, found once here.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Network Concurrent Gui Widgets DBus Sql Pdf WebEngineWidgets WebChannel)
find_package(QCoro6 0.8 REQUIRED COMPONENTS Core Network DBus)
find_package(Qt6Keychain REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse libpulse-simple)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswresample libavutil)

# whisper.cpp with its ggml, from the sources that scripts/setup unpacks into third_party/.
set(SAYLOOM_WHISPER_DIR "${CMAKE_SOURCE_DIR}/third_party/whisper.cpp" CACHE PATH "whisper.cpp sources")
if(EXISTS "${SAYLOOM_WHISPER_DIR}/CMakeLists.txt")
    set(GGML_NATIVE OFF CACHE BOOL "" FORCE)
    # ggml's BLAS backend on Debian's OpenBLAS: the large matrix products of the speaker networks'
    # convolutions run there.
    set(GGML_BLAS ON CACHE BOOL "" FORCE)
    set(GGML_BLAS_VENDOR "OpenBLAS" CACHE STRING "" FORCE)
    set(WHISPER_BUILD_TESTS OFF CACHE BOOL "" FORCE)
    # The examples only for whisper-cli, the speech benchmark's peer: linked with the very libraries
    # our engine uses and, like everything in this folder, built only when asked for by name.
    set(WHISPER_BUILD_EXAMPLES ${SAYLOOM_BUILD_BENCHMARKS} CACHE BOOL "" FORCE)
    set(WHISPER_BUILD_SERVER OFF CACHE BOOL "" FORCE)
    set(BUILD_SHARED_LIBS OFF CACHE BOOL "" FORCE)
    add_subdirectory("${SAYLOOM_WHISPER_DIR}" "${CMAKE_BINARY_DIR}/third_party/whisper.cpp" EXCLUDE_FROM_ALL SYSTEM)
else()
    message(FATAL_ERROR "whisper.cpp sources are missing: run scripts/setup first")
endif()

if(SAYLOOM_BUILD_TESTS)
    find_package(GTest REQUIRED)
    include(GoogleTest)
endif()
if(SAYLOOM_BUILD_BENCHMARKS)
    find_package(benchmark REQUIRED)
endif()

# libarchive: unpacking model archives with its secure-extraction flags.
pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)

# ICU: date texts in the styles of a locale (the dossiers' "ru_RU" medium dates).
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-i18n icu-uc)

# cmark-gfm with its extensions (tables, strikethrough, autolinks, task lists): Markdown texts.
pkg_check_modules(CMARK REQUIRED IMPORTED_TARGET libcmark-gfm)
find_library(CMARK_EXTENSIONS_LIBRARY cmark-gfm-extensions REQUIRED)
