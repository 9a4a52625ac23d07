# What `cmake --install` puts where, and the Debian package `cpack -G DEB`
# makes of it. Included at the end of the top-level CMakeLists.txt.
include(CMakePackageConfigHelpers)

# The converter library and what a program needs to build against it form
# the component "library" (cmake --install --component library).

set(QUENLO_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/quenlo)

if(ZEMBLO_BUILD_TOOL)
  install(TARGETS zemblo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(TARGETS quenlo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS quenlo_library EXPORT quenloTargets COMPONENT library
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/src/quenlo/quenlo.h COMPONENT library
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quenlo)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})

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
  install(FILES ${ZEMBLO_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# cd build && cpack -G DEB  ->  zemblo_<version>_<arch>.deb
set(CPACK_PACKAGE_NAME zemblo)
set(CPACK_PACKAGE_VENDOR "the zemblo authors")
set(CPACK_PACKAGE_CONTACT "the zemblo authors <zemblo@example.invalid>"
  CACHE STRING "Maintainer of the Debian package: name <address>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "saves blog articles as Markdown")
set(CPACK_PACKAGE_DESCRIPTION
"Copy an article's address from csdn, bbsmax or 博客园 and press Enter in
the console: zemblo downloads the page, picks out the title and the body,
converts the body to Markdown and writes <title>.md in the working
directory.
.
The converter is also a command, quenlo (HTML in, Markdown out), and a
C++ library with its header, a CMake package and a pkg-config file.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The clipboard and the file browser are other programs, started by name.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "wl-clipboard | xclip | xsel, xdg-utils")
if(BUILD_SHARED_LIBS)
  # A shlibs file for packages built against it; postinst runs ldconfig.
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
endif()
set(CPACK_ZEMBLO_STRIP ${CMAKE_STRIP})
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/deb_staging.cmake)
include(CPack)
