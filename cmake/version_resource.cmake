# version_resource(TARGET DESCRIPTION): on Windows, gives the program a
# version resource (Explorer's Properties > Details) with the project's
# version and the Chinese DESCRIPTION; elsewhere nothing.
function(version_resource target description)
  if(NOT WIN32)
    return()
  endif()
  set(RC_NAME ${target})
  set(RC_DESCRIPTION "${description}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
endfunction()
