# Makes an interface target for a header-only library installed on the host under
# /usr/include/<folder>. Only a link to that one folder goes on the include path: the
# host's /usr/include itself would hand the cross compiler the C library of Linux.
function(kav_host_headers target folder)
  if(TARGET ${target})
    return()
  endif()
  set(source /usr/include/${folder})
  set(staged ${CMAKE_BINARY_DIR}/host-headers)
  if(NOT IS_DIRECTORY ${source})
    message(FATAL_ERROR "${target}: ${source} is missing; install the library's Debian package")
  endif()
  if(NOT EXISTS ${staged}/${folder})
    file(MAKE_DIRECTORY ${staged})
    file(CREATE_LINK ${source} ${staged}/${folder} SYMBOLIC)
  endif()
  add_library(${target} INTERFACE IMPORTED)
  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${staged})
endfunction()
