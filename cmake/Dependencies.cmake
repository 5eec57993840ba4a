# Third-party libraries under the same names on every platform: Debian's
# packages on Linux (scripts/install-deps); for Windows and macOS, archives
# that scripts/build-windows-deps and scripts/build-macos-deps cross-build
# into a cache outside the tree.
if(WIN32)
  if(NOT EXISTS ${VELMOR_WINDOWS_DEPS}/stamp)
    message(FATAL_ERROR "No Windows dependencies in ${VELMOR_WINDOWS_DEPS}: run scripts/build-windows-deps")
  endif()
  set(deps ${VELMOR_WINDOWS_DEPS}/prefix)
  # One self-contained .exe: no MinGW runtime DLLs beside it.
  add_link_options(-static)
  add_compile_definitions(_WIN32_WINNT=0x0A00 WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE)
  set(THREADS_PREFER_PTHREAD_FLAG ON)
  set(ZLIB_USE_STATIC_LIBS ON)
  set(OPENSSL_USE_STATIC_LIBS ON)
  set(OPENSSL_ROOT_DIR ${deps})
  find_package(ZLIB REQUIRED)
  find_package(fmt REQUIRED)
  find_package(CURL REQUIRED CONFIG)
  find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto)
  # Static libcrypto needs these Windows libraries.
  set_property(TARGET OpenSSL::Crypto APPEND PROPERTY INTERFACE_LINK_LIBRARIES ws2_32 crypt32 bcrypt)
  find_package(libzip REQUIRED CONFIG)
  add_library(PkgConfig::LIBZIP INTERFACE IMPORTED)
  target_link_libraries(PkgConfig::LIBZIP INTERFACE libzip::zip)
  find_package(GTest REQUIRED CONFIG)
  find_library(VELMOR_WEBP_ARCHIVE NAMES webp REQUIRED)
  # Test programs run under Wine unless the caller names another emulator.
  find_program(WINE_PROGRAM wine)
  if(WINE_PROGRAM AND NOT CMAKE_CROSSCOMPILING_EMULATOR AND NOT CMAKE_HOST_WIN32)
    set(VELMOR_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run @ONLY
                   FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
  endif()
elseif(APPLE)
  if(NOT EXISTS ${VELMOR_MACOS_DEPS}/stamp)
    message(FATAL_ERROR "No macOS dependencies in ${VELMOR_MACOS_DEPS}: run scripts/build-macos-deps")
  endif()
  set(deps ${VELMOR_MACOS_DEPS}/${VELMOR_MACOS_ARCH})
  set(ZLIB_ROOT ${deps})
  set(OPENSSL_ROOT_DIR ${deps})
  set(OPENSSL_USE_STATIC_LIBS ON)
  find_package(ZLIB REQUIRED)
  find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto)
  find_library(VELMOR_WEBP_ARCHIVE NAMES libwebp.a REQUIRED)
  # Header-only here: fmt, and libcurl's declarations (libcurl itself is the
  # system's, loaded at the first request).
  add_library(fmt::fmt INTERFACE IMPORTED)
  target_include_directories(fmt::fmt INTERFACE ${deps}/include)
  target_compile_definitions(fmt::fmt INTERFACE FMT_HEADER_ONLY=1)
  add_library(CURL::libcurl INTERFACE IMPORTED)
  target_include_directories(CURL::libcurl INTERFACE ${deps}/include)
  # Only velmor-render is built for macOS: the test programs are named only.
  foreach(name gtest gtest_main gmock)
    add_library(GTest::${name} INTERFACE IMPORTED)
  endforeach()
else()
  find_package(PkgConfig REQUIRED)
  find_package(nlohmann_json 3.10 REQUIRED)
  find_package(CURL REQUIRED)
  find_package(OpenSSL 3 REQUIRED)
  find_package(ICU REQUIRED COMPONENTS uc i18n)
  find_package(ZLIB REQUIRED)
  pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp)
  if(VELMOR_PORTABLE)
    # Debian's C++ libraries are built against libstdc++: fmt header-only,
    # GoogleTest from Debian's sources and cpp-httplib's header-only form
    # (scripts/install-portable-deps fetches it), built with the compiler here.
    find_path(VELMOR_FMT_INCLUDE fmt/format.h REQUIRED)
    add_library(fmt::fmt INTERFACE IMPORTED)
    target_include_directories(fmt::fmt INTERFACE ${VELMOR_FMT_INCLUDE})
    target_compile_definitions(fmt::fmt INTERFACE FMT_HEADER_ONLY=1)
    set(VELMOR_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources")
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(${VELMOR_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
    set(VELMOR_HTTPLIB_INCLUDE "" CACHE PATH "Folder holding the header-only httplib.h")
    if(NOT EXISTS "${VELMOR_HTTPLIB_INCLUDE}/httplib.h")
      message(FATAL_ERROR "No httplib.h in VELMOR_HTTPLIB_INCLUDE (\"${VELMOR_HTTPLIB_INCLUDE}\"): run scripts/install-portable-deps")
    endif()
    add_library(PkgConfig::HTTPLIB INTERFACE IMPORTED)
    target_include_directories(PkgConfig::HTTPLIB SYSTEM BEFORE INTERFACE ${VELMOR_HTTPLIB_INCLUDE})
    target_compile_definitions(PkgConfig::HTTPLIB INTERFACE CPPHTTPLIB_OPENSSL_SUPPORT)
  else()
    find_package(fmt REQUIRED)
    find_package(GTest REQUIRED)
    find_package(benchmark QUIET)
    pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
    pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  endif()
  # cpp-httplib serves the loopback fakes in tests only.
  add_library(test_httplib INTERFACE)
  target_link_libraries(test_httplib INTERFACE PkgConfig::HTTPLIB OpenSSL::SSL OpenSSL::Crypto Threads::Threads)
endif()
find_package(Threads REQUIRED)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
if(WIN32 OR APPLE)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  target_include_directories(nlohmann_json::nlohmann_json INTERFACE ${deps}/include)
  add_library(PkgConfig::WEBP INTERFACE IMPORTED)
  target_include_directories(PkgConfig::WEBP INTERFACE ${deps}/include)
  target_link_libraries(PkgConfig::WEBP INTERFACE ${VELMOR_WEBP_ARCHIVE})
endif()

# velmor_dep_<name>: a library that programs with STATIC_DEPS link as an
# archive (the loader's symbol lookups for libcrypto and the image codecs were
# most of their start-up time) and tests as the shared library, which their
# libssl also loads. A program that links a shared library needing one of
# these (libzip needs libcrypto) must not take the archive: two copies would
# mix.
option(VELMOR_STATIC_DEPS "Link the programs' libcrypto, zlib and image codecs statically" ON)
function(velmor_program_dep name shared_target archive)
  add_library(velmor_dep_${name} INTERFACE)
  find_library(VELMOR_ARCHIVE_${name} NAMES ${archive} NO_CACHE)
  if(VELMOR_STATIC_DEPS AND VELMOR_ARCHIVE_${name} AND NOT WIN32)
    set(shared_target "$<IF:$<BOOL:$<TARGET_PROPERTY:VELMOR_STATIC_DEPS>>,${VELMOR_ARCHIVE_${name}},${shared_target}>" ${ARGN})
  endif()
  target_link_libraries(velmor_dep_${name} INTERFACE ${shared_target})
endfunction()
velmor_program_dep(z ZLIB::ZLIB libz.a)
velmor_program_dep(crypto OpenSSL::Crypto libcrypto.a ${CMAKE_DL_LIBS} Threads::Threads)
velmor_program_dep(png PNG::PNG libpng16.a velmor_dep_z m)
velmor_program_dep(jpeg JPEG::JPEG libjpeg.a)
velmor_program_dep(webp PkgConfig::WEBP libwebp.a Threads::Threads m)

# velmor_table_libs(TARGET LIBRARY ...): TARGET fills function tables
# (platform/http/curl_api.h for one) from the libraries: libcurl, and the
# updater's libcrypto and libzip, are opened when first needed, not linked
# (most sessions never use them; loading them was most of the programs'
# start-up). Windows links them, with VELMOR_LINKED_LIBS defined.
function(velmor_table_libs target)
  foreach(library IN LISTS ARGN)
    target_include_directories(${target} PUBLIC $<TARGET_PROPERTY:${library},INTERFACE_INCLUDE_DIRECTORIES>)
  endforeach()
  if(NOT UNIX)
    target_link_libraries(${target} PRIVATE ${ARGN})
    target_compile_definitions(${target} PRIVATE VELMOR_LINKED_LIBS)
  endif()
endfunction()
