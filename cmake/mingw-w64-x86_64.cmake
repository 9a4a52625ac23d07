# Cross-building the Windows programs on Linux with mingw-w64:
#
#   cmake -S . -B build-windows \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#     -DZEMBLO_WINDOWS_DEPS=<prefix of the static Windows libraries>
#
# The posix-thread variant of the compilers: the win32-thread one of GCC 12
# has no std::mutex or std::thread. Everything is linked statically, so the
# .exe files need no DLL of the compiler next to them. Test programs run
# through wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLE}-windres)
set(CMAKE_AR ${MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

# Look for libraries and headers only in the mingw sysroot and in the
# prefix of the cross-built dependencies, never in the build machine's /usr
# (whose libxml2 and GoogleTest are Linux builds).
set(ZEMBLO_WINDOWS_DEPS "" CACHE PATH "Prefix of the static Windows libraries")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZEMBLO_WINDOWS_DEPS)
set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLE} ${ZEMBLO_WINDOWS_DEPS})
# pkg-config likewise reads only the Windows libraries' .pc files.
set(ENV{PKG_CONFIG_LIBDIR} "${ZEMBLO_WINDOWS_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Without -static a missing libwinpthread-1.dll makes a program fail
# without a word under wine.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(BUILD_SHARED_LIBS OFF CACHE BOOL "")
# Every library here is static; libxml2's headers otherwise declare its
# functions as DLL imports (__imp_htmlReadMemory ...). Packages' own config
# files carry such settings, so they are preferred to CMake's Find modules.
set(CMAKE_C_FLAGS_INIT "-DLIBXML_STATIC")
set(CMAKE_CXX_FLAGS_INIT "-DLIBXML_STATIC")
set(CMAKE_FIND_PACKAGE_PREFER_CONFIG ON)
# zlib is Debian's mingw build (libz-mingw-w64-dev), which ships both; the
# static one, like every other library here.
set(ZLIB_USE_STATIC_LIBS ON)

find_program(WINE_PROGRAM NAMES wine wine64)
if(WINE_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${WINE_PROGRAM})
endif()
