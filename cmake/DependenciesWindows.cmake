# Third-party libraries for the Windows build: cross-built by
# scripts/build-windows-deps into VELMOR_WINDOWS_DEPS (see the toolchain file).
if(NOT EXISTS ${VELMOR_WINDOWS_DEPS}/stamp)
  message(FATAL_ERROR "No Windows dependencies in ${VELMOR_WINDOWS_DEPS}: run scripts/build-windows-deps")
endif()
set(deps ${VELMOR_WINDOWS_DEPS}/prefix)

# One self-contained .exe: no MinGW runtime DLLs beside it.
add_link_options(-static)
add_compile_definitions(_WIN32_WINNT=0x0A00 WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE)

set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)
# zlib from the MinGW sysroot, the static one (curl and libzip need it).
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)
find_package(fmt REQUIRED)
find_package(CURL REQUIRED CONFIG)
set(OPENSSL_ROOT_DIR ${deps})
set(OPENSSL_USE_STATIC_LIBS ON)
find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto)
find_package(libzip REQUIRED CONFIG)
find_package(GTest REQUIRED CONFIG)
# The image codecs, static archives only (the cache has no DLLs).
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_library(VELMOR_WEBP_LIBRARY NAMES webp REQUIRED)
find_path(VELMOR_WEBP_INCLUDE webp/decode.h REQUIRED)

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json INTERFACE ${deps}/include)

# The names the Linux build gets from pkg-config.
add_library(PkgConfig::LIBZIP INTERFACE IMPORTED)
target_link_libraries(PkgConfig::LIBZIP INTERFACE libzip::zip)
add_library(PkgConfig::WEBP INTERFACE IMPORTED)
target_link_libraries(PkgConfig::WEBP INTERFACE ${VELMOR_WEBP_LIBRARY})
target_include_directories(PkgConfig::WEBP INTERFACE ${VELMOR_WEBP_INCLUDE})
# Static libcrypto needs these Windows libraries.
set_property(TARGET OpenSSL::Crypto APPEND PROPERTY INTERFACE_LINK_LIBRARIES ws2_32 crypt32 bcrypt)

# Test programs run under Wine unless the caller names another emulator.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR AND NOT CMAKE_HOST_WIN32)
  find_program(WINE_PROGRAM wine)
  if(WINE_PROGRAM)
    set(VELMOR_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run @ONLY
                   FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
  endif()
endif()
