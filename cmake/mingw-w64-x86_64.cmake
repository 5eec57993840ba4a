# Cross-builds for 64-bit Windows with Debian's MinGW-w64 (posix thread model,
# which has std::thread and std::mutex; the win32 model has neither).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triple}-windres)
set(CMAKE_AR ${mingw_triple}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${mingw_triple}-gcc-ranlib-posix CACHE FILEPATH "")

# Libraries come from the MinGW sysroot and the cross-built dependency cache,
# never from the host's /usr.
set(VELMOR_WINDOWS_DEPS "$ENV{VELMOR_WINDOWS_DEPS}" CACHE PATH "Cross-built dependencies")
if(NOT VELMOR_WINDOWS_DEPS)
  set(VELMOR_WINDOWS_DEPS /var/cache/velmor/windows-deps CACHE PATH "" FORCE)
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triple} ${VELMOR_WINDOWS_DEPS}/prefix)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
