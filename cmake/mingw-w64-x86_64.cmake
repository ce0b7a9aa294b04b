# Cross-build for 64-bit Windows with Debian's mingw-w64 (g++-mingw-w64-x86-64-posix).
# cmake -S . -B build/windows64 --toolchain cmake/mingw-w64-x86_64.cmake
set(TKX_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TKX_WINE_ARCH win64)
include(${CMAKE_CURRENT_LIST_DIR}/MingwW64.cmake)
