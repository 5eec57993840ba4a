# Cross-builds for macOS with Zig's clang and libc++ (no Apple SDK needed).
# VELMOR_MACOS_ARCH: arm64 or x86_64. The compilers are the wrappers that
# scripts/build-macos-deps writes beside its Zig (see there why wrappers).
set(CMAKE_SYSTEM_NAME Darwin)
set(VELMOR_MACOS_ARCH "arm64" CACHE STRING "arm64 or x86_64")
if(VELMOR_MACOS_ARCH STREQUAL "arm64")
  set(CMAKE_SYSTEM_PROCESSOR arm64)
  set(zig_arch aarch64)
else()
  set(CMAKE_SYSTEM_PROCESSOR x86_64)
  set(zig_arch x86_64)
endif()
# try_compile projects see the architecture too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELMOR_MACOS_ARCH VELMOR_MACOS_DEPS VELMOR_MACOS_ZIG)

set(VELMOR_MACOS_ZIG "$ENV{VELMOR_MACOS_ZIG}" CACHE PATH "Zig and its compiler wrappers")
if(NOT VELMOR_MACOS_ZIG)
  set(VELMOR_MACOS_ZIG /var/cache/velmor/macos-zig CACHE PATH "" FORCE)
endif()
set(VELMOR_MACOS_DEPS "$ENV{VELMOR_MACOS_DEPS}" CACHE PATH "Cross-built dependencies")
if(NOT VELMOR_MACOS_DEPS)
  set(VELMOR_MACOS_DEPS /var/cache/velmor/macos-deps CACHE PATH "" FORCE)
endif()

set(CMAKE_C_COMPILER ${VELMOR_MACOS_ZIG}/bin/${zig_arch}-macos-cc)
set(CMAKE_CXX_COMPILER ${VELMOR_MACOS_ZIG}/bin/${zig_arch}-macos-c++)
# Zig links with its own Mach-O linker.
set(VELMOR_LINKER "" CACHE STRING "")
set(CMAKE_AR llvm-ar-16 CACHE FILEPATH "")
set(CMAKE_RANLIB llvm-ranlib-16 CACHE FILEPATH "")
# The target version comes with Zig's -target; no SDK, no xcrun.
set(CMAKE_OSX_SYSROOT "" CACHE PATH "")
set(CMAKE_OSX_DEPLOYMENT_TARGET "" CACHE STRING "")
set(CMAKE_OSX_ARCHITECTURES "" CACHE STRING "")

# Each library has its own folder in the cache.
set(CMAKE_FIND_ROOT_PATH "")
foreach(library headers zlib libpng libjpeg libwebp openssl)
  list(APPEND CMAKE_FIND_ROOT_PATH ${VELMOR_MACOS_DEPS}/${VELMOR_MACOS_ARCH}/${library})
endforeach()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
