# Third-party libraries for the macOS build (cross-built with Zig, see
# cmake/zig-macos.cmake): archives and headers that scripts/build-macos-deps
# put in VELMOR_MACOS_DEPS, one folder per architecture and library. Only
# velmor-render is built for macOS; its test programs are defined but never
# built.
if(NOT EXISTS ${VELMOR_MACOS_DEPS}/stamp)
  message(FATAL_ERROR "No macOS dependencies in ${VELMOR_MACOS_DEPS}: run scripts/build-macos-deps")
endif()
set(deps ${VELMOR_MACOS_DEPS}/${VELMOR_MACOS_ARCH})

find_package(Threads REQUIRED)
set(ZLIB_ROOT ${deps}/zlib)
find_package(ZLIB REQUIRED)
set(OPENSSL_ROOT_DIR ${deps}/openssl)
set(OPENSSL_USE_STATIC_LIBS ON)
find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_library(VELMOR_WEBP_ARCHIVE NAMES libwebp.a REQUIRED)
add_library(PkgConfig::WEBP INTERFACE IMPORTED)
target_include_directories(PkgConfig::WEBP INTERFACE ${deps}/libwebp/include)
target_link_libraries(PkgConfig::WEBP INTERFACE ${VELMOR_WEBP_ARCHIVE})

# Header-only: fmt (Debian's headers), JSON, and libcurl's declarations
# (libcurl itself is the system's, loaded at the first request).
add_library(fmt::fmt INTERFACE IMPORTED)
target_include_directories(fmt::fmt INTERFACE ${deps}/headers/include)
target_compile_definitions(fmt::fmt INTERFACE FMT_HEADER_ONLY=1)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json INTERFACE ${deps}/headers/include)
add_library(CURL::libcurl INTERFACE IMPORTED)
target_include_directories(CURL::libcurl INTERFACE ${deps}/headers/include)

# The test programs' names, so that their folders configure.
foreach(name gtest gtest_main gmock)
  add_library(GTest::${name} INTERFACE IMPORTED)
endforeach()
