# cmake -DPROGRAM=<universal velmor-render> -DVERSION=0.1.0 -DSOURCE_DIR=<this folder>
#       -DOUT_DIR=<dist folder> -DMCPB=<mcpb command> [-DLICENSE=..] [-DHOMEPAGE=..]
#       -P make_dist.cmake
# The macOS release: a tarball (the program and a read-me) and an MCP Bundle.
# The program is packed as built: the arm64 half's signature covers its bytes,
# so it is never stripped here (the build strips nothing either).
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../pack_bundle.cmake)
set(base velmor-render-${VERSION}-macos)
set(stage ${OUT_DIR}/stage)
file(REMOVE_RECURSE ${stage} ${OUT_DIR}/${base}.tar.gz ${OUT_DIR}/${base}.mcpb)
file(MAKE_DIRECTORY ${stage}/tar/${base} ${stage}/bundle/server)

configure_file(${SOURCE_DIR}/README.txt.in ${stage}/tar/${base}/README.txt @ONLY)
file(COPY ${PROGRAM} DESTINATION ${stage}/tar/${base}
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar czf ${OUT_DIR}/${base}.tar.gz ${base}
                WORKING_DIRECTORY ${stage}/tar RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "tar failed")
endif()

write_bundle_manifest(${SOURCE_DIR}/manifest.json.in ${stage}/bundle)
file(COPY ${stage}/tar/${base}/velmor-render DESTINATION ${stage}/bundle/server)
file(COPY ${stage}/tar/${base}/README.txt DESTINATION ${stage}/bundle)
pack_bundle(${stage}/bundle ${OUT_DIR}/${base}.mcpb)
file(REMOVE_RECURSE ${stage})
message(STATUS "wrote ${OUT_DIR}/${base}.tar.gz and ${OUT_DIR}/${base}.mcpb")
