# CPack runs this on the staged files before it packs them; for the
# Debian package it does what Debian's own tools would:
# - the licence goes to usr/share/doc/<package>/copyright, with no other
#   licence file beside it;
# - static libraries lose their debug information (CPACK_STRIP_FILES
#   strips only programs and shared libraries).
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

file(GLOB_RECURSE files LIST_DIRECTORIES false ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*)
foreach(file IN LISTS files)
  if(file MATCHES "/doc/${CPACK_PACKAGE_NAME}/LICENSE$")
    get_filename_component(dir ${file} DIRECTORY)
    file(RENAME ${file} ${dir}/copyright)
  elseif(file MATCHES "\\.a$" AND CPACK_ZEMBLO_STRIP)
    execute_process(COMMAND ${CPACK_ZEMBLO_STRIP} --strip-debug
      --remove-section=.comment --remove-section=.note
      --enable-deterministic-archives ${file}
      COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
