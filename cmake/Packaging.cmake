# The downloads, made with CPack from the build tree.

if(WIN32)
    # cpack -G ZIP: tkx-VERSION-windows-x86_64.zip with TKX.exe, tkx-select.exe and the README,
    # all at the top, to be unpacked into the game's folder.
    set(tkx_zip_programs tkx-select)
    if(TKX_WIN32)
        list(APPEND tkx_zip_programs TKX)
    endif()
    install(TARGETS ${tkx_zip_programs} RUNTIME DESTINATION . COMPONENT windows_zip
        EXCLUDE_FROM_ALL)
    install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION . RENAME README.txt
        COMPONENT windows_zip EXCLUDE_FROM_ALL)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_NAME tkx)
    set(CPACK_PACKAGE_FILE_NAME tkx-${PROJECT_VERSION}-windows-x86_64)
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
    set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
    set(CPACK_COMPONENTS_ALL windows_zip)
    set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
    set(CPACK_ARCHIVE_FILE_NAME ${CPACK_PACKAGE_FILE_NAME})
    set(CPACK_STRIP_FILES ON)
    include(CPack)
endif()
