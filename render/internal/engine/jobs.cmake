# Job records and their JSON forms.
add_library(render_jobs ${CMAKE_CURRENT_LIST_DIR}/job.cpp)
target_include_directories(render_jobs PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(render_jobs PUBLIC platform_json)
if(WIN32)
  target_link_libraries(render_jobs PRIVATE bcrypt)  # job ids from BCryptGenRandom
endif()

velmor_test(render_jobs_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/job_test.cpp LIBS render_jobs)
