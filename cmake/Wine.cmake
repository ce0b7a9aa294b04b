# Included by the mingw-w64 toolchain files, after TKX_WINE_ARCH: tests and build steps run as
# Windows programs under Wine, in a prefix of the build tree's own (cmake/wine.sh).
find_program(TKX_WINE wine)
if(TKX_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR
        bash ${CMAKE_CURRENT_LIST_DIR}/wine.sh ${CMAKE_BINARY_DIR}/wine ${TKX_WINE_ARCH})
endif()
