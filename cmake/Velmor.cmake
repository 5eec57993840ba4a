# Every build rule of the tree; a folder's CMakeLists.txt names its targets
# with the functions below. Figures behind the choices: bench/RESULTS.md.
set(CMAKE_CXX_STANDARD 23)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE Release)
endif()
add_compile_options(-Wall -Wextra -Wno-missing-field-initializers)
# Sources include each other by their path from the top of the tree.
include_directories(${CMAKE_SOURCE_DIR})

# VELMOR_SANITIZE: "address;undefined" or "thread"; empty for a plain build.
set(VELMOR_SANITIZE "" CACHE STRING "Sanitizers to build with")
if(VELMOR_SANITIZE)
  list(JOIN VELMOR_SANITIZE "," sanitizers)
  add_compile_options(-fsanitize=${sanitizers} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=${sanitizers})
endif()

# VELMOR_PORTABLE: the renderer, the platform code and their tests only, for
# another standard library (libc++). VELMOR_NO_SIMD: the loops of non-x86.
option(VELMOR_PORTABLE "Renderer and platform only, C++ libraries built with the compiler in use" OFF)
option(VELMOR_NO_SIMD "Build the portable loops instead of the SSE2 ones" OFF)
add_compile_definitions($<$<BOOL:${VELMOR_NO_SIMD}>:VELMOR_NO_SIMD>)

# Unity builds (-DCMAKE_UNITY_BUILD=ON, as the Makefile's Linux builds): a
# target's sources compile in batches of 8, sharing their headers' work. The
# batches are made here: CMake's name each source by its absolute path, which
# ccache matches in another checkout only after preprocessing it again. The
# sources listed compile alone (a file-local name that a neighbour also has).
set(VELMOR_UNITY ${CMAKE_UNITY_BUILD})
set(CMAKE_UNITY_BUILD OFF)
set(velmor_unity_alone
  bridge/internal/mcpserver/handlers_test.cpp
  platform/mcp/result_writer_test.cpp
  platform/mcp/server_calls_test.cpp
  platform/mcp/server_test.cpp
  render/internal/image/png_codec.cpp)

function(velmor_batch target)
  get_target_property(sources ${target} SOURCES)
  set(kept "")
  set(batched "")
  foreach(source IN LISTS sources)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} OUTPUT_VARIABLE path)
    cmake_path(RELATIVE_PATH path BASE_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE relative)
    cmake_path(IS_PREFIX CMAKE_BINARY_DIR ${path} generated)
    if(source MATCHES "\\.cpp$" AND NOT generated AND NOT relative IN_LIST velmor_unity_alone)
      list(APPEND batched "#include \"${relative}\"\n")
    else()
      list(APPEND kept ${source})
    endif()
  endforeach()
  list(LENGTH batched count)
  if(count LESS 2)
    return()
  endif()
  math(EXPR last "(${count} - 1) / 8")
  foreach(n RANGE ${last})
    math(EXPR first "${n} * 8")
    list(SUBLIST batched ${first} 8 batch)
    string(JOIN "" text ${batch})
    file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${target}_batch${n}.cpp CONTENT "${text}")
    list(APPEND kept ${CMAKE_CURRENT_BINARY_DIR}/${target}_batch${n}.cpp)
  endforeach()
  set_property(TARGET ${target} PROPERTY SOURCES ${kept})
endfunction()

# g++ collects garbage from a 128 MiB heap on; a source here peaks at 300-600
# MiB and the collections took a tenth of its compile time. In a batch each
# source is an included file, so g++ takes a class holding a file-local type
# for a header's class leaking it (-Wsubobject-linkage).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(--param=ggc-min-expand=200 --param=ggc-min-heapsize=524288
    $<$<BOOL:${VELMOR_UNITY}>:-Wno-subobject-linkage>)
endif()

# mold, when installed, links the tests and tools (linking them is a large
# part of a fresh build); VELMOR_LINKER names another, empty the default.
include(CheckLinkerFlag)
find_program(VELMOR_MOLD mold)
if(VELMOR_MOLD AND NOT WIN32 AND NOT DEFINED VELMOR_LINKER)
  set(VELMOR_LINKER mold CACHE STRING "Linker passed to the compiler as -fuse-ld=")
endif()
if(VELMOR_LINKER)
  check_linker_flag(CXX "-fuse-ld=${VELMOR_LINKER}" VELMOR_LINKER_WORKS_${VELMOR_LINKER})
  add_link_options($<$<BOOL:${VELMOR_LINKER_WORKS_${VELMOR_LINKER}}>:-fuse-ld=${VELMOR_LINKER}>)
endif()
check_linker_flag(CXX "-Wl,-z,pack-relative-relocs" VELMOR_HAVE_PACKED_RELOCS)
check_linker_flag(CXX "-Wl,--as-needed" VELMOR_HAVE_AS_NEEDED)

# Test code compiles at -O1 (-O3 took a third of its compile time; the code
# under test is built as it ships). Two precompiled headers, none in cross
# builds: the test code's (GoogleTest, gMock, JSON) and, with g++, the other
# code's (JSON, fmt, common standard headers: a quarter of a source's compile
# time). VELMOR_PCH=OFF (`make sanitize`, `make portable`) builds without, so
# a missing #include fails there.
option(VELMOR_PCH "Precompile the headers most sources share" ON)
set(velmor_test_optimisation $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-O1>)
function(velmor_pch name)
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/${name}.cpp CONTENT "// Compiles a precompiled header.\n")
  add_library(${name} OBJECT ${CMAKE_BINARY_DIR}/${name}.cpp)
  target_precompile_headers(${name} PRIVATE ${ARGN})
endfunction()
if(VELMOR_PCH AND NOT CMAKE_CROSSCOMPILING)
  velmor_pch(velmor_test_pch <gmock/gmock.h> <gtest/gtest.h> <nlohmann/json.hpp> <fmt/core.h>
    <filesystem> <fstream> <thread>)
  # The same definitions (fmt's, GoogleTest's) and options as its users.
  target_link_libraries(velmor_test_pch PRIVATE GTest::gtest GTest::gmock nlohmann_json::nlohmann_json fmt::fmt)
  target_compile_options(velmor_test_pch PRIVATE ${velmor_test_optimisation})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    velmor_pch(velmor_pch <nlohmann/json.hpp> <fmt/format.h> <algorithm> <chrono> <expected> <filesystem>
      <functional> <map> <memory> <mutex> <optional> <ranges> <span> <sstream> <string> <string_view> <thread>
      <unordered_map> <vector>)
    target_link_libraries(velmor_pch PRIVATE nlohmann_json::nlohmann_json fmt::fmt)
  endif()
endif()

# velmor_code(TARGET TEST): batches, and the precompiled header of test code
# (TEST true) or the other's; fmt's definitions are part of both.
function(velmor_code target test)
  if(test)
    target_compile_options(${target} PRIVATE ${velmor_test_optimisation})
    set(pch velmor_test_pch)
  else()
    set(pch velmor_pch)
  endif()
  get_target_property(sources ${target} SOURCES)
  if(TARGET ${pch} AND sources)
    target_link_libraries(${target} PRIVATE fmt::fmt)
    target_precompile_headers(${target} REUSE_FROM ${pch})
  endif()
  if(VELMOR_UNITY AND sources)
    velmor_batch(${target})
  endif()
endfunction()

# velmor_library(NAME [OBJECT] [TEST] SOURCES ... [DEPS lib ...] [PRIVATE lib
# ...]): a static (or OBJECT) library; TEST: code only tests run (fixtures).
function(velmor_library name)
  cmake_parse_arguments(L "TEST" "" "SOURCES;DEPS;PRIVATE" ${ARGN})
  add_library(${name} ${L_UNPARSED_ARGUMENTS} ${L_SOURCES})
  target_link_libraries(${name} PUBLIC ${L_DEPS} PRIVATE ${L_PRIVATE})
  velmor_code(${name} "${L_TEST}")
endfunction()

# velmor_executable(NAME [PROGRAM] [STATIC_DEPS] SOURCES ... [DEPS lib ...]):
# PROGRAM, one users start, links to start quickly (packed relocations, no
# unneeded libraries) with the system linker, as mold 1.10 packs them without
# the glibc version note the loader demands; STATIC_DEPS: see Dependencies.
function(velmor_executable name)
  cmake_parse_arguments(E "PROGRAM;STATIC_DEPS" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${E_SOURCES})
  target_link_libraries(${name} PRIVATE ${E_DEPS})
  velmor_code(${name} FALSE)
  set_property(TARGET ${name} PROPERTY VELMOR_STATIC_DEPS ${E_STATIC_DEPS})
  if(E_PROGRAM AND VELMOR_HAVE_PACKED_RELOCS AND VELMOR_HAVE_AS_NEEDED AND NOT WIN32 AND NOT APPLE)
    target_link_options(${name} PRIVATE -fuse-ld=bfd LINKER:-z,pack-relative-relocs LINKER:-O1 LINKER:--as-needed)
  endif()
endfunction()

# velmor_test(NAME SOURCES a_test.cpp ... LIBS lib ... [LABELS label ...]):
# one GoogleTest program. Each case is its own CTest test, except under an
# emulator (Wine), where each start costs seconds: there the program is one
# test printing its failures only. LABELS tsan: also run under
# ThreadSanitizer, and built by the target tsan_tests (`make tsan`).
include(GoogleTest)
add_custom_target(tsan_tests)
function(velmor_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  velmor_code(${name} TRUE)
  if("tsan" IN_LIST T_LABELS)
    add_dependencies(tsan_tests ${name})
  endif()
  set(properties TIMEOUT 300)
  if(T_LABELS)
    list(APPEND properties LABELS ${T_LABELS})
  endif()
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
    set_tests_properties(${name} PROPERTIES ${properties} TIMEOUT 900)
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
  endif()
endfunction()

# velmor_node_test(NAME SCRIPT ARG ... [TIMEOUT seconds]): node runs SCRIPT
# of tests/node (the official MCP clients, the bundle tools).
find_program(NODE_EXECUTABLE node REQUIRED)
function(velmor_node_test name script)
  cmake_parse_arguments(N "" "TIMEOUT" "" ${ARGN})
  if(NOT N_TIMEOUT)
    set(N_TIMEOUT 300)
  endif()
  add_test(NAME ${name} COMMAND ${NODE_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/node/${script} ${N_UNPARSED_ARGUMENTS})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${N_TIMEOUT})
endfunction()

# velmor_test_release_key(DIR KEY_VAR PUBLIC_VAR): KEY_VAR, a key made once in
# DIR to sign test release feeds; PUBLIC_VAR, its public half as the bridge's
# extra release keys write it.
function(velmor_test_release_key dir key_var public_var)
  set(key ${dir}/e2e-release-key.pem)
  execute_process(COMMAND bash ${CMAKE_SOURCE_DIR}/tests/support/release_key.sh ${key}
                  OUTPUT_VARIABLE public OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(${key_var} ${key} PARENT_SCOPE)
  set(${public_var} "${public}" PARENT_SCOPE)
endfunction()
