# Packages, made with CPack from the build tree: cpack -G DEB here, cpack -G ZIP in the Windows
# cross-build.

if(NOT WIN32)
    # Two packages, so that the command line comes without Qt and X: tkx is the window,
    # tkx-select the command line, each with its manual page, the completion with the latter.
    set(TKX_PACKAGE_MAINTAINER "The TKX developers <tkx@example.org>"
        CACHE STRING "The Maintainer field of the Debian packages")
    set(tkx_changelog ${PROJECT_SOURCE_DIR}/packaging/changelog)

    # The copyright file in Debian's machine-readable form, its licence text from LICENSE.
    file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
    string(REGEX REPLACE "^MIT License\n\n" "" licence "${licence}")
    string(REGEX REPLACE "\n+$" "" licence "${licence}")
    string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" holder "${licence}")
    set(holder ${CMAKE_MATCH_1})
    string(REGEX REPLACE "Copyright \\(c\\) [^\n]*\n\n" "" licence "${licence}")
    string(REPLACE "\n\n" "\n.\n" licence "${licence}")
    string(REPLACE "\n" "\n " licence "${licence}")
    set(copyright ${CMAKE_BINARY_DIR}/packaging/copyright)
    file(WRITE ${copyright}
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
        "Upstream-Name: TKX\n"
        "\n"
        "Files: *\n"
        "Copyright: ${holder}\n"
        "License: Expat\n"
        " ${licence}\n")
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
        ${PROJECT_SOURCE_DIR}/LICENSE)

    set(changelog_gz ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
    add_custom_command(OUTPUT ${changelog_gz}
        COMMAND ${CMAKE_COMMAND} -E copy ${tkx_changelog} ${CMAKE_BINARY_DIR}/packaging/changelog
        COMMAND gzip -9 -n -f ${CMAKE_BINARY_DIR}/packaging/changelog
        DEPENDS ${tkx_changelog}
        VERBATIM)
    add_custom_target(tkx-changelog ALL DEPENDS ${changelog_gz})

    set(CPACK_COMPONENTS_ALL select)
    if(TKX_QT)
        list(APPEND CPACK_COMPONENTS_ALL window)
    endif()
    foreach(component ${CPACK_COMPONENTS_ALL})
        if(component STREQUAL "window")
            set(package tkx)
        else()
            set(package tkx-select)
        endif()
        install(FILES ${copyright} ${changelog_gz}
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
    endforeach()

    if(TKX_QT)
        # TKX on the desktop: a menu entry, its AppStream description, and the game's file as a
        # type of its own that the file manager opens with TKX, through a launcher that starts
        # TKX in the file's folder.
        set(TKX_APP_ID org.example.tkx CACHE STRING
            "The reverse-DNS id of the desktop entry and of the AppStream component")
        set(TKX_MIME_TYPE application/x-mw2prm)
        set(tkx_desktop_dir ${CMAKE_BINARY_DIR}/packaging/desktop)
        set(tkx_libexec ${CMAKE_INSTALL_LIBEXECDIR}/tkx)
        file(RELATIVE_PATH tkx_from_libexec /${tkx_libexec} /${CMAKE_INSTALL_BINDIR}/TKX)
        configure_file(${PROJECT_SOURCE_DIR}/packaging/linux/tkx-in-folder.in
            ${tkx_desktop_dir}/tkx-in-folder @ONLY)
        install(PROGRAMS ${tkx_desktop_dir}/tkx-in-folder DESTINATION ${tkx_libexec}
            COMPONENT window)
        configure_file(${PROJECT_SOURCE_DIR}/packaging/linux/tkx-mime.xml.in
            ${tkx_desktop_dir}/tkx.xml @ONLY)
        install(FILES ${tkx_desktop_dir}/tkx.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
            COMPONENT window)
        # The release's date, from the changelog's trailer line.
        file(STRINGS ${tkx_changelog} trailer REGEX "^ -- " LIMIT_COUNT 1)
        string(REGEX MATCH "([0-9][0-9]?) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9])" date "${trailer}")
        set(tkx_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
        list(FIND tkx_months "${CMAKE_MATCH_2}" month)
        if(month LESS 0)
            message(FATAL_ERROR "packaging/changelog: no date in its first trailer line")
        endif()
        math(EXPR month "${month} + 1")
        math(EXPR day "${CMAKE_MATCH_1}")
        string(LENGTH "${month}" length)
        if(length EQUAL 1)
            set(month 0${month})
        endif()
        string(LENGTH "${day}" length)
        if(length EQUAL 1)
            set(day 0${day})
        endif()
        set(tkx_release_date ${CMAKE_MATCH_3}-${month}-${day})
        set(tkx_vendor "The TKX developers")
        configure_file(${PROJECT_SOURCE_DIR}/packaging/linux/TKX.metainfo.xml.in
            ${tkx_desktop_dir}/${TKX_APP_ID}.metainfo.xml @ONLY)
        install(FILES ${tkx_desktop_dir}/${TKX_APP_ID}.metainfo.xml
            DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT window)
        # The entry's Exec names the launcher by its full path, known only once the prefix is:
        # written at install time, for cpack's /usr as for cmake --install --prefix.
        set(tkx_in_folder "@tkx_prefix@/${tkx_libexec}/tkx-in-folder")
        configure_file(${PROJECT_SOURCE_DIR}/packaging/linux/TKX.desktop.in
            ${tkx_desktop_dir}/${TKX_APP_ID}.desktop.in @ONLY)
        install(CODE "
            set(tkx_prefix \"\${CMAKE_INSTALL_PREFIX}\")
            configure_file(\"${tkx_desktop_dir}/${TKX_APP_ID}.desktop.in\"
                \"\$ENV{DESTDIR}\${tkx_prefix}/${CMAKE_INSTALL_DATADIR}/applications/${TKX_APP_ID}.desktop\"
                @ONLY)
            message(STATUS \"Installing: \$ENV{DESTDIR}\${tkx_prefix}/${CMAKE_INSTALL_DATADIR}/applications/${TKX_APP_ID}.desktop\")"
            COMPONENT window)
        set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
            ${tkx_changelog})
    endif()

    set(CPACK_GENERATOR DEB)
    set(CPACK_PACKAGE_NAME tkx)
    set(CPACK_PACKAGE_VENDOR "The TKX developers")
    set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
    set(CPACK_PACKAGE_CONTACT ${TKX_PACKAGE_MAINTAINER})
    # Each package's description starts with its own synopsis; a common one would go first.
    set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
    set(CPACK_STRIP_FILES ON)
    set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
        OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    set(CPACK_DEB_COMPONENT_INSTALL ON)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TKX_PACKAGE_MAINTAINER})
    set(CPACK_DEBIAN_PACKAGE_SECTION utils)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

    set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME tkx)
    # The faces the window asks for, Liberation Sans and its narrow face for long names (only the
    # first version of the fonts has the narrow one), and Qt's Wayland plugin, which TKX uses
    # where there is a Wayland display and no X one.
    set(CPACK_DEBIAN_WINDOW_PACKAGE_RECOMMENDS "fonts-liberation, qt6-wayland")
    set(CPACK_DEBIAN_WINDOW_PACKAGE_SUGGESTS tkx-select)
    set(CPACK_DEBIAN_WINDOW_DESCRIPTION
        "window to choose the custom 'Mech of an old game
TKX chooses the custom 'Mech the game uses. It rewrites the one 8-byte
field of the game's configuration file mw2prm.cfg that names that 'Mech,
and leaves every other byte of the file as it was.
.
Start TKX in the game's folder, pick one of the 24 'Mechs from the list or
type the start of its name, and press the button. The command-line
companion is in the package tkx-select.")

    set(CPACK_DEBIAN_SELECT_PACKAGE_NAME tkx-select)
    set(CPACK_DEBIAN_SELECT_PACKAGE_SUGGESTS tkx)
    set(CPACK_DEBIAN_SELECT_DESCRIPTION
        "command line to choose the custom 'Mech of an old game
tkx-select lists the 24 'Mechs that can be chosen, shows the one the game's
configuration file mw2prm.cfg names, and sets another by index, code or
name. It rewrites only the one 8-byte field that names the 'Mech and leaves
every other byte of the file as it was.
.
It is the command-line companion of the window TKX, in the package tkx,
and needs neither Qt nor a display.")
else()
    # cpack -G ZIP: the programs, a readme for Windows players, the licence and the notices of
    # what is linked in, all at the top, to be unpacked into the game's folder, as CR LF text.
    # The 32-bit build's is the one download for every Windows.
    set(tkx_zip_programs tkx-select)
    if(TKX_WIN32)
        list(APPEND tkx_zip_programs TKX)
    endif()
    install(TARGETS ${tkx_zip_programs} RUNTIME DESTINATION . COMPONENT windows_zip
        EXCLUDE_FROM_ALL)
    # What the linker takes into each program, for the test that the notices cover it.
    foreach(program ${tkx_zip_programs})
        target_link_options(${program} PRIVATE
            "LINKER:-Map=${CMAKE_BINARY_DIR}/packaging/${program}.map")
    endforeach()
    # The texts' names are TKX's own: a game's folder often has a README.txt or LICENSE.txt.
    set(tkx_zip_texts ${CMAKE_BINARY_DIR}/packaging)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/TKX-README.txt.in
        ${tkx_zip_texts}/TKX-README.txt @ONLY NEWLINE_STYLE CRLF)
    configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${tkx_zip_texts}/TKX-LICENSE.txt
        NEWLINE_STYLE CRLF)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/TKX-NOTICES.txt
        ${tkx_zip_texts}/TKX-NOTICES.txt NEWLINE_STYLE CRLF)
    install(FILES ${tkx_zip_texts}/TKX-README.txt ${tkx_zip_texts}/TKX-LICENSE.txt
        ${tkx_zip_texts}/TKX-NOTICES.txt DESTINATION . COMPONENT windows_zip EXCLUDE_FROM_ALL)
    # The programs' SHA-256 sums as shipped (stripped), for certutil -hashfile or Get-FileHash:
    # a name Windows opens, CR LF. Written once they are installed, before the ZIP is made.
    set(tkx_zip_sums "")
    foreach(program ${tkx_zip_programs})
        list(APPEND tkx_zip_sums ${program}.exe)
    endforeach()
    install(CODE "
        set(dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
        set(sums \"\")
        foreach(program ${tkx_zip_sums})
            file(SHA256 \"\${dir}/\${program}\" sum)
            string(APPEND sums \"\${sum}  \${program}\\r\\n\")
        endforeach()
        file(WRITE \"\${dir}/TKX-SHA256SUMS.txt\" \"\${sums}\")"
        COMPONENT windows_zip EXCLUDE_FROM_ALL)
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
        set(CPACK_PACKAGE_FILE_NAME tkx-${PROJECT_VERSION}-windows)
    else()
        set(CPACK_PACKAGE_FILE_NAME tkx-${PROJECT_VERSION}-windows-x86_64)
    endif()
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_NAME tkx)
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
    set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
    set(CPACK_COMPONENTS_ALL windows_zip)
    set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
    set(CPACK_ARCHIVE_FILE_NAME ${CPACK_PACKAGE_FILE_NAME})
    set(CPACK_STRIP_FILES ON)
endif()

include(CPack)
