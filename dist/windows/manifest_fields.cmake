# fill_manifest_fields(<manifest.json>): sets the licence and homepage fields
# when the release names them (LICENSE, HOMEPAGE): the repository states
# neither.
function(fill_manifest_fields path)
  file(READ ${path} manifest)
  foreach(field IN ITEMS license homepage)
    string(TOUPPER ${field} variable)
    if(${variable})
      string(JSON manifest SET "${manifest}" ${field} "\"${${variable}}\"")
    endif()
  endforeach()
  file(WRITE ${path} "${manifest}")
endfunction()
