# CPack runs this on the finished packages. It gives a package holding a
# shared library in /usr/lib maintainer scripts that call ldconfig;
# Debian wants the ldconfig trigger instead (packaging/debian/triggers),
# so the runtime package is packed once more, without those scripts.
# dpkg-deb keeps the time stamps of SOURCE_DATE_EPOCH (cpack_project.cmake).
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name ${deb} NAME)
  if(NOT name MATCHES "^${CPACK_ZEMBLO_DEB_RUNTIME}_")
    continue()
  endif()
  set(tree ${deb}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND dpkg-deb --raw-extract ${deb} ${tree} COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE ${tree}/DEBIAN/postinst ${tree}/DEBIAN/postrm)
  execute_process(COMMAND dpkg-deb --root-owner-group --build ${tree} ${deb}
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${tree})
endforeach()
