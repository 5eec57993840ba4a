# Image inputs and previews: identification, measuring, codecs, scaling.
set(images_dir ${CMAKE_CURRENT_LIST_DIR})
add_library(render_images
  ${images_dir}/images.cpp
  ${images_dir}/sniff.cpp
  ${images_dir}/codecs.cpp
  ${images_dir}/png_codec.cpp
  ${images_dir}/png_encode.cpp
  ${images_dir}/jpeg_codec.cpp
  ${images_dir}/webp_codec.cpp
  ${images_dir}/resample.cpp
  ${images_dir}/decode_scaled.cpp
  ${images_dir}/decode_slots.cpp
  ${images_dir}/pixels.cpp)
target_include_directories(render_images PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(render_images
  PUBLIC platform_base
  PRIVATE render_config velmor_dep_png velmor_dep_jpeg velmor_dep_webp velmor_dep_z Threads::Threads)

velmor_test(render_images_test
  SOURCES
    ${images_dir}/images_test.cpp
    ${images_dir}/codecs_test.cpp
    ${images_dir}/resample_test.cpp
    ${images_dir}/decode_scaled_test.cpp
    ${images_dir}/image_fixtures.cpp
  LIBS render_images PNG::PNG JPEG::JPEG PkgConfig::WEBP ZLIB::ZLIB)

# The parts that run threads, also run under ThreadSanitizer (label tsan).
add_executable(render_images_threads_test
  ${images_dir}/png_encode_test.cpp
  ${images_dir}/decode_slots_test.cpp
  ${images_dir}/image_fixtures.cpp)
target_link_libraries(render_images_threads_test PRIVATE render_images PNG::PNG JPEG::JPEG PkgConfig::WEBP ZLIB::ZLIB
  GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
gtest_discover_tests(render_images_threads_test DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS tsan)
