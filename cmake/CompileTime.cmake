# Precompiled headers, unity builds and compile-time settings for g++ (the
# compiler of every build but the fuzzing one). VELMOR_PCH=OFF builds without
# precompiled headers, which also shows a missing #include that they hide.
option(VELMOR_PCH "Precompile the headers most sources share" ON)

# g++ collects its garbage from a heap of 128 MiB on; a source file here
# peaks at 300–600 MiB, and the collections took a tenth of its compile time.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(--param=ggc-min-expand=200 --param=ggc-min-heapsize=524288)
  # In a unity batch each source is an included file, so g++ takes a class
  # that holds a file-local type for a header's class leaking it.
  if(CMAKE_UNITY_BUILD)
    add_compile_options(-Wno-subobject-linkage)
  endif()
endif()

# One precompiled header for the libraries, the programs, the fakes and the
# fuzz targets: nlohmann/json, fmt and the standard headers most of them
# include are a quarter of a library source's compile time. Built with the
# libraries' flags (-O3 in release builds); the test programs have their own
# (cmake/Testing.cmake). Off for cross builds (untested there).
if(VELMOR_PCH AND NOT CMAKE_CROSSCOMPILING AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(anchor ${CMAKE_BINARY_DIR}/velmor_pch.cpp)
  file(CONFIGURE OUTPUT ${anchor} CONTENT "// Compiles the libraries' precompiled header.\n")
  add_library(velmor_pch OBJECT ${anchor})
  # fmt's definition (FMT_SHARED), as in every target that reuses it.
  target_link_libraries(velmor_pch PRIVATE nlohmann_json::nlohmann_json fmt::fmt Threads::Threads)
  target_precompile_headers(velmor_pch PRIVATE
    <nlohmann/json.hpp> <fmt/format.h>
    <algorithm> <chrono> <expected> <filesystem> <functional> <map> <memory> <mutex> <optional>
    <ranges> <span> <sstream> <string> <string_view> <thread> <unordered_map> <vector>)
endif()

# velmor_links_fmt(TARGET VAR): VAR is true when TARGET links fmt::fmt, itself
# or through the libraries it links.
function(velmor_links_fmt target var)
  set(found FALSE)
  set(queue ${target})
  set(seen "")
  while(queue AND NOT found)
    list(POP_FRONT queue item)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
    if(item IN_LIST seen OR NOT TARGET ${item})
      continue()
    endif()
    list(APPEND seen ${item})
    get_target_property(aliased ${item} ALIASED_TARGET)
    if(item STREQUAL "fmt::fmt" OR aliased STREQUAL "fmt::fmt")
      set(found TRUE)
    endif()
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(libraries ${item} ${property})
      if(libraries)
        list(APPEND queue ${libraries})
      endif()
    endforeach()
  endwhile()
  set(${var} ${found} PARENT_SCOPE)
endfunction()

# velmor_precompile_folders(DIR ...): every C++ target defined in the folders
# (and below them) that has no precompiled header yet, i.e. all but the test
# code, reuses the libraries' one. fmt's FMT_SHARED is part of the header, so
# a target without fmt compiles without it (g++ would skip the header with a
# -Winvalid-pch warning and read its text instead).
function(velmor_precompile_folders)
  if(NOT TARGET velmor_pch)
    return()
  endif()
  foreach(dir IN LISTS ARGN)
    get_directory_property(targets DIRECTORY ${dir} BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
      get_target_property(sources ${target} SOURCES)
      list(FILTER sources INCLUDE REGEX "\\.cpp$")
      if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$" OR reused OR NOT sources)
        continue()
      endif()
      velmor_links_fmt(${target} links_fmt)
      if(links_fmt)
        target_precompile_headers(${target} REUSE_FROM velmor_pch)
      endif()
    endforeach()
    get_directory_property(subdirs DIRECTORY ${dir} SUBDIRECTORIES)
    if(subdirs)
      velmor_precompile_folders(${subdirs})
    endif()
  endforeach()
endfunction()

# Unity builds (CMAKE_UNITY_BUILD=ON, which the Makefile's Linux builds set):
# each target's sources compile in batches of 8, so the headers and the
# template code they share are compiled once a batch rather than once a
# source. Sources that give a file-local name to something another source of
# the same target also names stay out of the batches.
function(velmor_unity_exceptions)
  set(separate
    bridge/internal/mcpserver/handlers_test.cpp
    platform/mcp/result_writer_test.cpp
    platform/mcp/server_calls_test.cpp
    platform/mcp/server_test.cpp
    render/internal/image/png_codec.cpp)
  foreach(file IN LISTS separate)
    get_filename_component(dir ${file} DIRECTORY)
    # Windows builds leave out the renderer's folders.
    if(dir IN_LIST ARGN)
      set_source_files_properties(${CMAKE_SOURCE_DIR}/${file} DIRECTORY ${CMAKE_SOURCE_DIR}/${dir}
        PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()
