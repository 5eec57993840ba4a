include(GoogleTest)

# velmor_test(NAME SOURCES a_test.cpp ... LIBS lib ...)
# One GoogleTest binary; each case becomes its own CTest test.
function(velmor_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  if(CMAKE_CROSSCOMPILING)
    # Under an emulator the first start (a fresh Wine prefix) takes a while:
    # list the cases when the tests run, not in the build.
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 300 DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 300)
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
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
