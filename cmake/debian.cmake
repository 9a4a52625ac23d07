# The Debian packages `cd build && cpack -G DEB` makes of the install
# components (install.cmake), one package each:
#
#   tool     zemblo          the programs and their man pages
#   library  libquenlo-dev   the header, libquenlo.a (or the libquenlo.so
#                            link), the CMake package and quenlo.pc
#   runtime  libquenlo<N>    libquenlo.so.<N>*, with -DBUILD_SHARED_LIBS=ON
#
# Each gets the Debian documents in /usr/share/doc/<package>/: copyright,
# machine-readable, made from LICENSE, and changelog.Debian.gz, made from
# CHANGELOG.md; zemblo also CHANGELOG.md itself, as changelog.gz.
# Included from install.cmake before CPack.

set(ZEMBLO_DEB_REVISION 1)
set(ZEMBLO_DEB_DIR ${PROJECT_BINARY_DIR}/debian)
get_target_property(QUENLO_SOVERSION quenlo_library SOVERSION)
set(ZEMBLO_DEB_RUNTIME libquenlo${QUENLO_SOVERSION})

# copyright: the licence text of LICENSE after its copyright line, in the
# field's form (every line indented, empty lines as " .").
function(debian_copyright out)
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
  if(NOT licence MATCHES "Copyright \\(c\\) ([^\n]+)\n\n(.*)$")
    message(FATAL_ERROR "LICENSE: no line \"Copyright (c) ...\" before the licence text")
  endif()
  set(ZEMBLO_COPYRIGHT ${CMAKE_MATCH_1})
  string(STRIP "${CMAKE_MATCH_2}" text)
  string(REGEX REPLACE "\n\n" "\n.\n" text "${text}")
  string(REGEX REPLACE "\n" "\n " ZEMBLO_LICENSE_TEXT " ${text}")
  set(ZEMBLO_MAINTAINER ${CPACK_PACKAGE_CONTACT})
  configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/copyright.in ${out} @ONLY)
endfunction()

# changelog.Debian from CHANGELOG.md: each "## VERSION (YYYY-MM-DD)" an
# entry for VERSION-<revision>, its "- " items as "  * ". Sets
# ZEMBLO_RELEASE_EPOCH to the newest entry's date, in seconds.
function(debian_changelog out)
  file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md lines ENCODING UTF-8)
  set(text "")
  set(trailer "")
  set(newest "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^## ([0-9.]+) \\(([0-9]+-[0-9]+-[0-9]+)\\)$")
      set(version ${CMAKE_MATCH_1})
      execute_process(COMMAND date -u -R -d ${CMAKE_MATCH_2}
        OUTPUT_VARIABLE when OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
      if(newest STREQUAL "")
        set(newest ${version})
        execute_process(COMMAND date -u +%s -d ${CMAKE_MATCH_2}
          OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
      endif()
      string(APPEND text "${trailer}${PROJECT_NAME} (${version}-${ZEMBLO_DEB_REVISION}) "
        "unstable; urgency=medium\n\n")
      set(trailer "\n -- ${CPACK_PACKAGE_CONTACT}  ${when}\n\n")
    elseif(trailer AND line MATCHES "^- (.*)")
      string(APPEND text "  * ${CMAKE_MATCH_1}\n")
    elseif(trailer AND line MATCHES "^  (.*)")
      string(APPEND text "    ${CMAKE_MATCH_1}\n")
    endif()
  endforeach()
  if(NOT newest STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "CHANGELOG.md: the newest entry is \"${newest}\", "
      "the project's version ${PROJECT_VERSION}; add a \"## ${PROJECT_VERSION} (date)\" entry")
  endif()
  string(REGEX REPLACE "\n\n$" "\n" trailer "${trailer}")
  file(WRITE ${out} "${text}${trailer}")
  set(ZEMBLO_RELEASE_EPOCH ${epoch} PARENT_SCOPE)
endfunction()

# gzip as Debian wants it: no name, no time stamp.
function(debian_gzip from to)
  execute_process(COMMAND ${GZIP_EXECUTABLE} -n -9 -c ${from} OUTPUT_FILE ${to}
    COMMAND_ERROR_IS_FATAL ANY)
endfunction()

set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/LICENSE)
debian_copyright(${ZEMBLO_DEB_DIR}/copyright)
debian_changelog(${ZEMBLO_DEB_DIR}/changelog.Debian)
debian_gzip(${ZEMBLO_DEB_DIR}/changelog.Debian ${ZEMBLO_DEB_DIR}/changelog.Debian.gz)
debian_gzip(${PROJECT_SOURCE_DIR}/CHANGELOG.md ${ZEMBLO_DEB_DIR}/changelog.gz)

set(ZEMBLO_DEB_COMPONENTS tool library)
set(ZEMBLO_DEB_PACKAGES ${PROJECT_NAME} libquenlo-dev)
if(BUILD_SHARED_LIBS)
  list(APPEND ZEMBLO_DEB_COMPONENTS runtime)
  list(APPEND ZEMBLO_DEB_PACKAGES ${ZEMBLO_DEB_RUNTIME})
  # -dev depends on the runtime package of its very version.
  set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
  set(CPACK_COMPONENT_LIBRARY_DEPENDS runtime)
endif()
# lintian's findings that do not apply, each with its reason.
set(ZEMBLO_LINTIAN_ALL
"# Built from its own repository, not uploaded to Debian: there is no
# request-for-packaging bug for a first upload to close.
initial-upload-closes-no-bugs
")
set(ZEMBLO_LINTIAN_TOOL
"# Built with -D_FORTIFY_SOURCE=2 (cmake/build_flags.cmake); no call in the
# programs writes to a buffer whose size the compiler knows, so no call
# becomes a checked one.
hardening-no-fortify-functions [usr/bin/*]
")

# Only in the packages: `cmake --install` leaves them out.
foreach(component package IN ZIP_LISTS ZEMBLO_DEB_COMPONENTS ZEMBLO_DEB_PACKAGES)
  string(TOUPPER ${component} COMPONENT)
  set(CPACK_DEBIAN_${COMPONENT}_PACKAGE_NAME ${package})
  set(docs ${ZEMBLO_DEB_DIR}/copyright ${ZEMBLO_DEB_DIR}/changelog.Debian.gz)
  set(overrides "${ZEMBLO_LINTIAN_ALL}")
  if(component STREQUAL "tool")
    list(APPEND docs ${ZEMBLO_DEB_DIR}/changelog.gz)
    string(APPEND overrides "${ZEMBLO_LINTIAN_TOOL}")
  endif()
  install(FILES ${docs} COMPONENT ${component} EXCLUDE_FROM_ALL
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package})
  file(WRITE ${ZEMBLO_DEB_DIR}/${package}.lintian-overrides "${overrides}")
  install(FILES ${ZEMBLO_DEB_DIR}/${package}.lintian-overrides RENAME ${package}
    COMPONENT ${component} EXCLUDE_FROM_ALL
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides)
endforeach()

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${ZEMBLO_DEB_COMPONENTS})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${ZEMBLO_DEB_REVISION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SOURCE ${PROJECT_NAME})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION utils)
# The clipboard and the file browser are other programs, started by name.
set(CPACK_DEBIAN_TOOL_PACKAGE_RECOMMENDS "wl-clipboard | xclip | xsel, xdg-utils")
set(CPACK_DEBIAN_TOOL_DESCRIPTION
"save blog articles as Markdown
Copy an article's address from csdn, bbsmax or 博客园 and press Enter in
the console: zemblo downloads the page, picks out the title and the body,
converts the body to Markdown and writes <title>.md in the working
directory.

The converter is also a command of its own, quenlo: HTML in, Markdown out.")

set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_LIBRARY_DESCRIPTION
"HTML to Markdown converter library (development files)
quenlo converts an HTML fragment to Markdown by pattern matching alone,
without building a document tree, in time linear in its input.

This package holds the C++ header quenlo/quenlo.h, the library to link,
a CMake package (find_package(quenlo)) and a pkg-config file (quenlo).")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# The runtime's shlibs file names the oldest version with today's ABI.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/triggers
  ${ZEMBLO_DEB_DIR}/triggers COPYONLY)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${ZEMBLO_DEB_DIR}/triggers)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
"HTML to Markdown converter library
quenlo converts an HTML fragment to Markdown by pattern matching alone,
without building a document tree, in time linear in its input.

This package holds the shared library.")

# The packages' time stamps: SOURCE_DATE_EPOCH if set, else the last
# commit's time, else the newest changelog entry's date (cpack_project.cmake).
set(CPACK_ZEMBLO_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_ZEMBLO_RELEASE_EPOCH ${ZEMBLO_RELEASE_EPOCH})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack_project.cmake)
set(CPACK_ZEMBLO_DEB_RUNTIME ${ZEMBLO_DEB_RUNTIME})
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/deb_finish.cmake)
