# cmake -DPROGRAM=velmor-render.exe -DVERSION=0.1.0 -DSOURCE_DIR=<this folder>
#       -DOUT_DIR=<dist folder> -DMCPB=<mcpb command> -DSTRIP=<strip program>
#       [-DLICENSE=<licence>] [-DHOMEPAGE=<url>] -P make_bundle.cmake
# velmor-render's MCP Bundle for Windows, the program stripped.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../pack_bundle.cmake)
set(base velmor-render-${VERSION}-windows-x64)
set(stage ${OUT_DIR}/stage-render)
file(REMOVE_RECURSE ${stage} ${OUT_DIR}/${base}.mcpb)
file(MAKE_DIRECTORY ${stage}/server)

file(COPY ${PROGRAM} DESTINATION ${stage}/server)
# The build's own copy keeps its symbols for the tests and debugging.
if(STRIP)
  execute_process(COMMAND ${STRIP} --strip-unneeded ${stage}/server/velmor-render.exe RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "strip failed")
  endif()
endif()

write_bundle_manifest(${SOURCE_DIR}/manifest.json.in ${stage})
file(COPY ${SOURCE_DIR}/icon.png DESTINATION ${stage})
pack_bundle(${stage} ${OUT_DIR}/${base}.mcpb)
file(REMOVE_RECURSE ${stage})
message(STATUS "wrote ${OUT_DIR}/${base}.mcpb")
