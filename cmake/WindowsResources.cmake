# The manifest and version resource every Windows program gets, the same for all but its name and
# description: tkx_program_resources(VAR NAME DESCRIPTION) makes NAME.manifest and NAME-resources.rc in the
# current binary folder and sets VAR to the latter, a source to add to the program.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE tkx_copyright REGEX "^Copyright " LIMIT_COUNT 1)
set(tkx_company "The TKX developers")
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(tkx_manifest_arch x86)
else()
    set(tkx_manifest_arch amd64)
endif()

function(tkx_program_resources var tkx_program tkx_description)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/Program.manifest.in
        ${CMAKE_CURRENT_BINARY_DIR}/${tkx_program}.manifest @ONLY)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/Program.rc.in
        ${CMAKE_CURRENT_BINARY_DIR}/${tkx_program}-resources.rc @ONLY)
    set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${tkx_program}-resources.rc PROPERTIES
        OBJECT_DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/${tkx_program}.manifest)
    set(${var} ${CMAKE_CURRENT_BINARY_DIR}/${tkx_program}-resources.rc PARENT_SCOPE)
endfunction()
