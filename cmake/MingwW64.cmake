# What both mingw-w64 cross-builds share; the toolchain files set TKX_MINGW_TRIPLET,
# CMAKE_SYSTEM_PROCESSOR and TKX_WINE_ARCH, then include this.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${TKX_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TKX_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TKX_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TKX_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs that need no DLL of the compiler's beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Tests run as Windows programs under Wine, in a prefix of the build's architecture.
include(${CMAKE_CURRENT_LIST_DIR}/Wine.cmake)
