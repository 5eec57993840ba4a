# Links with mold when it is installed and the compiler takes it: linking the
# test programs is a large part of a fresh build. VELMOR_LINKER picks another
# (gold, lld, bfd); empty keeps the compiler's default.
include(CheckLinkerFlag)

find_program(VELMOR_MOLD mold)
if(VELMOR_MOLD AND NOT WIN32)
  set(velmor_default_linker mold)
else()
  set(velmor_default_linker "")
endif()
set(VELMOR_LINKER "${velmor_default_linker}" CACHE STRING "Linker passed to the compiler as -fuse-ld=")

if(VELMOR_LINKER)
  check_linker_flag(CXX "-fuse-ld=${VELMOR_LINKER}" VELMOR_LINKER_WORKS_${VELMOR_LINKER})
  if(VELMOR_LINKER_WORKS_${VELMOR_LINKER})
    add_link_options("-fuse-ld=${VELMOR_LINKER}")
  else()
    message(STATUS "Linker ${VELMOR_LINKER} does not work here; the default one links")
  endif()
endif()
