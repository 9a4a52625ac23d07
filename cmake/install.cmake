# What `cmake --install` puts where; debian/*.install share it out among
# the Debian packages. Included at the end of the top-level CMakeLists.txt.
include(CMakePackageConfigHelpers)

# Install components (cmake --install --component NAME):
#   tool      the programs and their man pages
#   library   what a program needs to build against the converter
#   runtime   the shared libquenlo.so.<N>* (with -DBUILD_SHARED_LIBS=ON)
#   licence   LICENSE (the Debian packages carry debian/copyright instead)

set(QUENLO_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/quenlo)

if(ZEMBLO_BUILD_TOOL)
  install(TARGETS zemblo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
endif()
install(TARGETS quenlo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
install(TARGETS quenlo_library EXPORT quenloTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
    NAMELINK_COMPONENT library
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
install(FILES ${PROJECT_SOURCE_DIR}/src/quenlo/quenlo.h COMPONENT library
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quenlo)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR}
  COMPONENT licence)

# find_package(quenlo) -> quenlo::quenlo
install(EXPORT quenloTargets NAMESPACE quenlo:: COMPONENT library
  DESTINATION ${QUENLO_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/quenloConfig.cmake.in
  ${PROJECT_BINARY_DIR}/quenloConfig.cmake INSTALL_DESTINATION ${QUENLO_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/quenloConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/quenloConfig.cmake
  ${PROJECT_BINARY_DIR}/quenloConfigVersion.cmake COMPONENT library
  DESTINATION ${QUENLO_CMAKE_DIR})

# pkg-config: paths relative to the .pc file, so that one file serves
# every prefix (cmake --install --prefix, the package's /usr).
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(QUENLO_PC_PREFIX ${CMAKE_INSTALL_PREFIX})
else()
  file(RELATIVE_PATH QUENLO_PC_UP /p/${CMAKE_INSTALL_LIBDIR}/pkgconfig /p)
  string(REGEX REPLACE "/$" "" QUENLO_PC_UP "${QUENLO_PC_UP}")
  set(QUENLO_PC_PREFIX "\${pcfiledir}/${QUENLO_PC_UP}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/quenlo.pc.in ${PROJECT_BINARY_DIR}/quenlo.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/quenlo.pc COMPONENT library
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# Man pages, gzip-compressed without name or time stamp as Debian wants.
if(UNIX)
  find_program(GZIP_EXECUTABLE gzip REQUIRED)
  set(ZEMBLO_MAN_PAGES)
  foreach(page quenlo.1 zemblo.1)
    if(page STREQUAL "zemblo.1" AND NOT ZEMBLO_BUILD_TOOL)
      continue()
    endif()
    configure_file(${PROJECT_SOURCE_DIR}/man/${page} ${PROJECT_BINARY_DIR}/man/${page} @ONLY)
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/man/${page}.gz
      COMMAND ${GZIP_EXECUTABLE} -n -9 -k -f ${page}
      WORKING_DIRECTORY ${PROJECT_BINARY_DIR}/man
      DEPENDS ${PROJECT_BINARY_DIR}/man/${page}
      VERBATIM)
    list(APPEND ZEMBLO_MAN_PAGES ${PROJECT_BINARY_DIR}/man/${page}.gz)
  endforeach()
  add_custom_target(man_pages ALL DEPENDS ${ZEMBLO_MAN_PAGES})
  install(FILES ${ZEMBLO_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
    COMPONENT tool)
endif()
