# Cross-build for 32-bit Windows with Debian's mingw-w64 (g++-mingw-w64-i686-posix).
# cmake -S . -B build/windows --toolchain cmake/mingw-w64-i686.cmake: the programs players get.
set(TKX_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(TKX_WINE_ARCH win32)
include(${CMAKE_CURRENT_LIST_DIR}/MingwW64.cmake)
