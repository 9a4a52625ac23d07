# Flags every optimised build gets, wherever it is built.
#
# Hardening (Linux): what Debian's build flags give a package — stack
# protector, fortified libc calls, stack clash and control-flow
# protection, PIE, read-only relocations bound at start-up. The sanitizer
# and fuzzing builds go without: they look for faults, they are not
# shipped, and the fortified calls would hide overflows from them.
#
# Reproducibility (all platforms): the build's folders do not reach the
# objects (debug information, __FILE__), so two builds of one commit in
# different folders give the same programs; Windows programs carry no link
# time. Debug builds keep their real paths for the debugger.
include(CheckCXXCompilerFlag)

option(ZEMBLO_HARDENING "Harden the optimised Linux builds (Debian's flags)" ON)

set(ZEMBLO_OPTIMISED $<NOT:$<CONFIG:Debug>>)

if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  # The later map wins: the build folder may lie inside the sources.
  add_compile_options(
    $<${ZEMBLO_OPTIMISED}:-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.>
    $<${ZEMBLO_OPTIMISED}:-ffile-prefix-map=${PROJECT_BINARY_DIR}=.>)
endif()
if(WIN32 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_link_options(LINKER:--no-insert-timestamp)
endif()

if(NOT ZEMBLO_HARDENING OR ZEMBLO_SANITIZE OR ZEMBLO_FUZZ
   OR NOT CMAKE_SYSTEM_NAME STREQUAL "Linux"
   OR NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  return()
endif()

include(CheckPIESupported)
check_pie_supported(LANGUAGES C CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

foreach(flag -fstack-protector-strong -fstack-clash-protection -fcf-protection)
  string(MAKE_C_IDENTIFIER "ZEMBLO_HAS${flag}" known)
  check_cxx_compiler_flag(${flag} ${known})
  if(${known})
    add_compile_options(${flag})
  endif()
endforeach()
# Fortified calls need the optimiser; a level the caller chose stays.
if(NOT "${CMAKE_CXX_FLAGS} ${CMAKE_C_FLAGS}" MATCHES "_FORTIFY_SOURCE")
  add_compile_definitions($<${ZEMBLO_OPTIMISED}:_FORTIFY_SOURCE=2>)
endif()
add_link_options(LINKER:-z,relro LINKER:-z,now)
