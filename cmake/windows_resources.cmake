# windows_resources(TARGET DESCRIPTION [ICON SVG]): on Windows, gives the
# program its resources: a version resource (Explorer's Properties >
# Details) with the project's version and the Chinese DESCRIPTION, the
# application manifest (windows.manifest.in) and, with ICON, an icon made
# at build time from the SVG (rsvg-convert draws each size, icotool packs
# them). Elsewhere nothing.
function(windows_resources target description)
  if(NOT WIN32)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 2 ARG "" "ICON" "")
  set(RC_NAME ${target})
  set(RC_DESCRIPTION "${description}")
  set(RC_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows.manifest.in ${RC_MANIFEST} @ONLY)
  set(RC_ICON "")
  set(depends ${RC_MANIFEST})
  if(ARG_ICON)
    set(icon ${CMAKE_CURRENT_BINARY_DIR}/${target}.ico)
    windows_icon(${ARG_ICON} ${icon})
    set(RC_ICON "1 ICON \"${icon}\"")
    list(APPEND depends ${icon})
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows_resources.rc.in ${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  # windres does not track the files the .rc names.
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}.rc
    PROPERTIES OBJECT_DEPENDS "${depends}")
endfunction()

# The sizes Explorer and the taskbar ask for; the largest is stored as PNG.
set(WINDOWS_ICON_SIZES 16 24 32 48)
set(WINDOWS_ICON_PNG_SIZE 256)

function(windows_icon svg ico)
  find_program(RSVG_CONVERT rsvg-convert REQUIRED)
  find_program(ICOTOOL icotool REQUIRED)
  get_filename_component(dir ${ico} DIRECTORY)
  set(draw "")
  set(pngs "")
  foreach(size IN LISTS WINDOWS_ICON_SIZES WINDOWS_ICON_PNG_SIZE)
    set(png ${ico}.${size}.png)
    list(APPEND draw COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${svg})
    if(size IN_LIST WINDOWS_ICON_SIZES)
      list(APPEND pngs ${png})
    else()
      list(APPEND pngs -r ${png})
    endif()
  endforeach()
  add_custom_command(OUTPUT ${ico}
    ${draw}
    COMMAND ${ICOTOOL} -c -o ${ico} ${pngs}
    DEPENDS ${svg}
    WORKING_DIRECTORY ${dir}
    VERBATIM)
endfunction()
