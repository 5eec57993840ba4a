# Libraries that the programs link statically where the archive is at hand.
# The dynamic loader's symbol lookups for libcrypto and the image codecs were
# most of the programs' start-up time. Only targets with the property
# VELMOR_STATIC_DEPS (set by velmor_program) take the archives; tests keep the
# shared libraries, which test-only libraries such as libssl also load.
# libcurl stays loaded on first use and brings its own shared libcrypto; the
# program's copy is not exported, so the two never mix. A program that also
# links a shared library needing one of these (libzip needs libcrypto) must
# not take the archive: the linker would export the program's copy to that
# library and the two copies would mix.
option(VELMOR_STATIC_DEPS "Link the programs' libcrypto, zlib and image codecs statically" ON)

# velmor_dep_<name>: links shared_target, or archive for programs.
function(velmor_program_dep name shared_target archive)
  set(dep velmor_dep_${name})
  add_library(${dep} INTERFACE)
  set(static_link "")
  if(VELMOR_STATIC_DEPS AND NOT WIN32 AND archive)
    find_library(VELMOR_ARCHIVE_${name} NAMES ${archive} NO_CACHE)
    set(static_link ${VELMOR_ARCHIVE_${name}})
  endif()
  if(static_link)
    target_link_libraries(${dep} INTERFACE
      "$<IF:$<BOOL:$<TARGET_PROPERTY:VELMOR_STATIC_DEPS>>,${static_link},${shared_target}>" ${ARGN})
  else()
    target_link_libraries(${dep} INTERFACE ${shared_target})
  endif()
endfunction()

# Link options that shorten the dynamic loader's work at start-up: packed
# relative relocations and no unneeded libraries.
include(CheckLinkerFlag)
check_linker_flag(CXX "-Wl,-z,pack-relative-relocs" VELMOR_HAVE_PACKED_RELOCS)
check_linker_flag(CXX "-Wl,--as-needed" VELMOR_HAVE_AS_NEEDED)

# A program (an executable users start). STATIC_DEPS: it links the archives
# above.
function(velmor_program target)
  cmake_parse_arguments(arg "STATIC_DEPS" "" "" ${ARGN})
  if(arg_STATIC_DEPS)
    set_property(TARGET ${target} PROPERTY VELMOR_STATIC_DEPS ON)
  endif()
  if(VELMOR_HAVE_PACKED_RELOCS AND NOT WIN32 AND NOT APPLE)
    # With the system linker: mold 1.10 packs them without the glibc version
    # note the loader then demands.
    target_link_options(${target} PRIVATE "-fuse-ld=bfd" "LINKER:-z,pack-relative-relocs")
  endif()
  if(VELMOR_HAVE_AS_NEEDED AND NOT WIN32 AND NOT APPLE)
    target_link_options(${target} PRIVATE "LINKER:-O1" "LINKER:--as-needed")
  endif()
endfunction()

if(WIN32)
  velmor_program_dep(z ZLIB::ZLIB "")
  velmor_program_dep(crypto OpenSSL::Crypto "")
  velmor_program_dep(png PNG::PNG "")
  velmor_program_dep(jpeg JPEG::JPEG "")
  velmor_program_dep(webp PkgConfig::WEBP "")
else()
  velmor_program_dep(z ZLIB::ZLIB libz.a)
  velmor_program_dep(crypto OpenSSL::Crypto libcrypto.a ${CMAKE_DL_LIBS} Threads::Threads)
  velmor_program_dep(png PNG::PNG libpng16.a velmor_dep_z m)
  velmor_program_dep(jpeg JPEG::JPEG libjpeg.a)
  velmor_program_dep(webp PkgConfig::WEBP libwebp.a Threads::Threads m)
endif()

# libcurl, and the updater's libcrypto and libzip, are opened when first
# needed rather than linked: loading them and what they pull in was most of
# the programs' start-up, and most sessions never use them. Each library's
# functions sit in a table (platform/http/curl_api.h for instance). Windows
# links them statically. The sanitizer builds load them too: linked, libcurl
# would bring its shared libcrypto into velmor-render, which links the
# archive (see above).
if(UNIX)
  set(VELMOR_LIBS_ON_DEMAND ON)
else()
  set(VELMOR_LIBS_ON_DEMAND OFF)
endif()

# velmor_table_libs(target libraries...): target fills function tables from
# libraries (imported targets): their headers always; where they are linked,
# the libraries too, with VELMOR_LINKED_LIBS defined for the code.
function(velmor_table_libs target)
  foreach(library IN LISTS ARGN)
    target_include_directories(${target} PUBLIC $<TARGET_PROPERTY:${library},INTERFACE_INCLUDE_DIRECTORIES>)
  endforeach()
  if(NOT VELMOR_LIBS_ON_DEMAND)
    target_link_libraries(${target} PRIVATE ${ARGN})
    target_compile_definitions(${target} PRIVATE VELMOR_LINKED_LIBS)
  endif()
endfunction()
