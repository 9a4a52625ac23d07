# CPack runs this on the staged files before it packs them; for the
# Debian packages it strips as Debian's own tools would:
# - static libraries lose their debug information (CPACK_STRIP_FILES
#   strips only programs and shared libraries);
# - programs and libraries lose the compiler's .comment and .note
#   sections, which only name the compiler.
if(NOT CPACK_GENERATOR STREQUAL "DEB" OR NOT CPACK_ZEMBLO_STRIP)
  return()
endif()

set(sections --remove-section=.comment --remove-section=.note)
file(GLOB_RECURSE files LIST_DIRECTORIES false ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*)
foreach(file IN LISTS files)
  if(IS_SYMLINK ${file})
    continue()
  elseif(file MATCHES "\\.a$")
    execute_process(COMMAND ${CPACK_ZEMBLO_STRIP} --strip-debug ${sections}
      --enable-deterministic-archives ${file}
      COMMAND_ERROR_IS_FATAL ANY)
  elseif(file MATCHES "/bin/[^/]+$|\\.so(\\.[0-9]+)+$")
    execute_process(COMMAND ${CPACK_ZEMBLO_STRIP} ${sections} ${file}
      COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
