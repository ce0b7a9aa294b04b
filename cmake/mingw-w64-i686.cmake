# Cross-build for 32-bit Windows with Debian's mingw-w64 (g++-mingw-w64-i686-posix).
# cmake -S . -B build/windows --toolchain cmake/mingw-w64-i686.cmake: the programs players get.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs that need no DLL of the compiler's beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Tests run as Windows programs under Wine, in a 32-bit prefix.
set(TKX_WINE_ARCH win32)
include(${CMAKE_CURRENT_LIST_DIR}/Wine.cmake)
