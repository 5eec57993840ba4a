# Included by the make_dist scripts. write_bundle_manifest(TEMPLATE DIR):
# DIR/manifest.json from TEMPLATE (@VARIABLES@ filled), with the licence and
# homepage only when the release names them (LICENSE, HOMEPAGE): the
# repository states neither. pack_bundle(DIR FILE): validated and packed with
# the official mcpb (MCPB, a command line).
function(write_bundle_manifest template dir)
  configure_file(${template} ${dir}/manifest.json @ONLY)
  file(READ ${dir}/manifest.json manifest)
  foreach(field IN ITEMS license homepage)
    string(TOUPPER ${field} variable)
    if(${variable})
      string(JSON manifest SET "${manifest}" ${field} "\"${${variable}}\"")
    endif()
  endforeach()
  file(WRITE ${dir}/manifest.json "${manifest}")
endfunction()

function(pack_bundle dir file)
  separate_arguments(mcpb_command UNIX_COMMAND "${MCPB}")
  execute_process(COMMAND ${mcpb_command} validate ${dir}/manifest.json RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the bundle manifest does not validate")
  endif()
  execute_process(COMMAND ${mcpb_command} pack ${dir} ${file} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "mcpb pack failed")
  endif()
endfunction()
