# The version resource of a Windows program, from the project's version, with the
# program's description in Japanese as Explorer shows it.
#   kav_windows_version(<target> <description>)
function(kav_windows_version target description)
  set(KAV_PROGRAM ${target})
  set(KAV_DESCRIPTION ${description})
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}-version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/Version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
