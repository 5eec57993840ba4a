cmake_minimum_required(VERSION 3.25)

# check_release_settings(FEED_HOST KEYS): stops packaging while the bridge
# would check a placeholder feed or trust a key the tests made. KEYS is the
# trusted table as "id=key,id=key" (the built-in keys and the extra ones).
set(placeholder_feed_host oskel-model.example.com)
# Key ids the test builds give their throwaway keys.
set(test_key_ids oskel-e2e test-key)

function(check_release_settings feed_host keys)
  set(how "Set the CMake cache variables OSKEL_UPDATE_FEED_HOST (the maker's web host) and, for a key \
of another id than the built-in one, OSKEL_EXTRA_RELEASE_KEYS (id=key,...) when configuring the Windows \
build, e.g. `make dist-windows CMAKE_FLAGS=\"-DOSKEL_UPDATE_FEED_HOST=example.org\"`, or export them \
in the environment before its first configure.")
  if(feed_host STREQUAL "" OR feed_host STREQUAL placeholder_feed_host
     OR feed_host MATCHES "^(127\\.|localhost|\\[?::1)")
    message(FATAL_ERROR "refusing to package: the update feed host is \"${feed_host}\", a placeholder. ${how}")
  endif()
  set(release_keys "")
  string(REPLACE "," ";" keys "${keys}")
  foreach(entry IN LISTS keys)
    string(REGEX REPLACE "=.*" "" id "${entry}")
    string(STRIP "${id}" id)
    if(id STREQUAL "")
      continue()
    endif()
    if(id IN_LIST test_key_ids)
      message(FATAL_ERROR "refusing to package: the release key \"${id}\" is a test key. ${how}")
    endif()
    list(APPEND release_keys ${id})
  endforeach()
  if(NOT release_keys)
    message(FATAL_ERROR "refusing to package: no release key. ${how}")
  endif()
endfunction()

# Run as a script (cmake -DFEED_HOST=... -DRELEASE_KEYS=... -P this file): only
# the check.
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  check_release_settings("${FEED_HOST}" "${RELEASE_KEYS}")
endif()
