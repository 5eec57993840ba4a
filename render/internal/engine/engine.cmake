# render_engine: routing, preparation, execution, history and the engine.
add_library(render_engine
  ${CMAKE_CURRENT_LIST_DIR}/describe.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/history.cpp
  ${CMAKE_CURRENT_LIST_DIR}/job_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/inputs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/outputs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/prepare.cpp
  ${CMAKE_CURRENT_LIST_DIR}/prepare_steps.cpp
  ${CMAKE_CURRENT_LIST_DIR}/providers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/read_back.cpp
  ${CMAKE_CURRENT_LIST_DIR}/router.cpp
  ${CMAKE_CURRENT_LIST_DIR}/run.cpp
  ${CMAKE_CURRENT_LIST_DIR}/secret_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/spec_checks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wait_async.cpp)
target_include_directories(render_engine PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(render_engine PUBLIC
  render_jobs render_image render_config render_gemini render_prompt render_photo
  platform_base platform_fs platform_json fmt::fmt Threads::Threads)

# Engine tests, also run under ThreadSanitizer (`make tsan` runs label tsan).
# They need the loopback fake Gemini, which the Windows build lacks.
function(render_engine_test name)
  if(NOT TARGET fake_gemini)
    return()
  endif()
  velmor_test(${name} SOURCES ${ARGN} ${CMAKE_CURRENT_LIST_DIR}/tsan_suppressions.cpp
    LIBS render_engine fake_gemini test_support LABELS tsan)
endfunction()

render_engine_test(render_engine_test
  ${CMAKE_CURRENT_LIST_DIR}/describe_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engine_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engine_records_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engine_wait_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/history_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/outputs_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/job_table_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/prepare_steps_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/prepare_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/router_test.cpp)
render_engine_test(render_engine_load_test ${CMAKE_CURRENT_LIST_DIR}/load_test.cpp)

velmor_test(render_engine_inputs_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/inputs_test.cpp
  LIBS render_engine render_image_fixtures)
