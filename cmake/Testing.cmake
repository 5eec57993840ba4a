include(GoogleTest)

# One precompiled header for the test programs and their fixtures: GoogleTest,
# gMock and nlohmann/json are a large part of a test source's compile time.
# Every target in a build tree has the same compile flags, so all of them reuse
# the one header that velmor_test_pch compiles. Off for cross builds (untested
# there) and with VELMOR_PCH=OFF, which also shows a missing #include that the
# header hides (the option is in cmake/CompileTime.cmake).

# Test code is compiled with -O1 where the code under test gets -O3: -O3 took
# a third of a test source's compile time, and the libraries the tests run
# are still built as they ship.
set(velmor_test_optimisation $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-O1>)

if(VELMOR_PCH AND NOT CMAKE_CROSSCOMPILING)
  set(anchor ${CMAKE_BINARY_DIR}/velmor_test_pch.cpp)
  file(CONFIGURE OUTPUT ${anchor} CONTENT "// Compiles the test programs' precompiled header.\n")
  add_library(velmor_test_pch OBJECT ${anchor})
  # The same definitions (fmt's, GoogleTest's) and options as the targets that
  # reuse it.
  target_link_libraries(velmor_test_pch PRIVATE GTest::gtest GTest::gmock nlohmann_json::nlohmann_json fmt::fmt
                        Threads::Threads)
  target_compile_options(velmor_test_pch PRIVATE ${velmor_test_optimisation})
  target_precompile_headers(velmor_test_pch PRIVATE
    <gmock/gmock.h> <gtest/gtest.h> <nlohmann/json.hpp> <fmt/core.h>
    <filesystem> <fstream> <thread>)
endif()

# velmor_test_code(TARGET ...): the targets hold code only tests run and link
# GoogleTest (test programs, fixtures): the tests' optimisation and
# precompiled header. The header needs GoogleTest's definitions: a target
# without them compiles it from source.
function(velmor_test_code)
  foreach(target IN LISTS ARGN)
    target_compile_options(${target} PRIVATE ${velmor_test_optimisation})
    if(TARGET velmor_test_pch)
      target_precompile_headers(${target} REUSE_FROM velmor_test_pch)
    endif()
  endforeach()
endfunction()

# velmor_test(NAME SOURCES a_test.cpp ... LIBS lib ... [LABELS label])
# One GoogleTest binary; each case becomes its own CTest test. LABELS tsan:
# its tests also run under ThreadSanitizer, and target tsan_tests builds it.
function(velmor_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  velmor_test_code(${name})
  set(properties TIMEOUT 300)
  if(T_LABELS)
    list(APPEND properties LABELS ${T_LABELS})
  endif()
  if("tsan" IN_LIST T_LABELS)
    set_property(GLOBAL APPEND PROPERTY VELMOR_TSAN_TESTS ${name})
  endif()
  if(CMAKE_CROSSCOMPILING)
    # Under an emulator the first start (a fresh Wine prefix) takes a while:
    # list the cases when the tests run, not in the build.
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 300 DISCOVERY_MODE PRE_TEST PROPERTIES ${properties})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
  endif()
endfunction()

# Makes (once) an Ed25519 key in dir for signing test release feeds: sets
# key_var to its PEM file and public_var to the raw public key as base64url
# (the form the bridge's extra release keys take), empty when openssl failed.
function(velmor_test_release_key dir key_var public_var)
  find_program(OPENSSL_PROGRAM openssl)
  find_program(TAIL_PROGRAM tail)
  set(key ${dir}/e2e-release-key.pem)
  set(public "")
  if(OPENSSL_PROGRAM AND TAIL_PROGRAM)
    if(NOT EXISTS ${key})
      execute_process(COMMAND ${OPENSSL_PROGRAM} genpkey -algorithm ed25519 -out ${key})
    endif()
    # The raw public key is the last 32 bytes of its DER form.
    execute_process(COMMAND ${OPENSSL_PROGRAM} pkey -in ${key} -pubout -outform DER
                    COMMAND ${TAIL_PROGRAM} -c 32
                    COMMAND ${OPENSSL_PROGRAM} base64 -A
                    OUTPUT_VARIABLE public OUTPUT_STRIP_TRAILING_WHITESPACE)
    string(REPLACE "+" "-" public "${public}")
    string(REPLACE "/" "_" public "${public}")
    string(REPLACE "=" "" public "${public}")
  endif()
  string(LENGTH "${public}" length)
  if(NOT length EQUAL 43)
    set(public "")
  endif()
  set(${key_var} ${key} PARENT_SCOPE)
  set(${public_var} "${public}" PARENT_SCOPE)
endfunction()
