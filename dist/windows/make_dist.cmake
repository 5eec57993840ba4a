# cmake -DPROGRAM=oskel-sketchup-mcp.exe -DVERSION=0.3.1 -DSOURCE_DIR=<this folder>
#       -DOUT_DIR=<dist folder> -DMCPB=<mcpb command> -DSTRIP=<strip program>
#       -DFEED_HOST=<update feed host> -DRELEASE_KEYS=<trusted keys as id=key,id=key>
#       [-DLICENSE=<licence>] [-DHOMEPAGE=<url>] [-DRELEASE=OFF] -P make_dist.cmake
# The Windows release: a zip (the .exe and a read-me) and an MCP Bundle, the
# program stripped. RELEASE=OFF packs a bundle for the tests, which build the
# program with their own feed and keys.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../pack_bundle.cmake)
if(NOT DEFINED RELEASE)
  set(RELEASE ON)
endif()
if(RELEASE)
  include(${CMAKE_CURRENT_LIST_DIR}/release_settings.cmake)
  check_release_settings("${FEED_HOST}" "${RELEASE_KEYS}")
endif()
set(base oskel-sketchup-mcp-${VERSION}-windows-x64)
set(stage ${OUT_DIR}/stage)
file(REMOVE_RECURSE ${stage} ${OUT_DIR}/${base}.zip ${OUT_DIR}/${base}.mcpb)
file(MAKE_DIRECTORY ${stage}/zip ${stage}/bundle/server)

configure_file(${SOURCE_DIR}/README.txt.in ${stage}/zip/README.txt @ONLY)
file(COPY ${PROGRAM} DESTINATION ${stage}/zip)
# The build's own copy keeps its symbols for the tests and debugging.
if(STRIP)
  execute_process(COMMAND ${STRIP} --strip-unneeded ${stage}/zip/oskel-sketchup-mcp.exe RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "strip failed")
  endif()
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${OUT_DIR}/${base}.zip --format=zip
                        oskel-sketchup-mcp.exe README.txt
                WORKING_DIRECTORY ${stage}/zip RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "zip failed")
endif()

write_bundle_manifest(${SOURCE_DIR}/manifest.json.in ${stage}/bundle)
file(COPY ${SOURCE_DIR}/icon.png DESTINATION ${stage}/bundle)
file(COPY ${stage}/zip/oskel-sketchup-mcp.exe DESTINATION ${stage}/bundle/server)
file(COPY ${stage}/zip/README.txt DESTINATION ${stage}/bundle)
pack_bundle(${stage}/bundle ${OUT_DIR}/${base}.mcpb)
file(REMOVE_RECURSE ${stage})
message(STATUS "wrote ${OUT_DIR}/${base}.zip and ${OUT_DIR}/${base}.mcpb")
