# A test that reads the dynamic section of every program this project builds: a RUNPATH or
# RPATH entry that is empty or relative is searched from the current folder or the program's
# own, and would load code from there.

function(tkx_collect_executables dir out)
    set(found ${${out}})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "EXECUTABLE")
            list(APPEND found ${target})
        endif()
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(subdir ${subdirs})
        tkx_collect_executables(${subdir} found)
    endforeach()
    set(${out} ${found} PARENT_SCOPE)
endfunction()

set(tkx_executables)
tkx_collect_executables(${PROJECT_SOURCE_DIR} tkx_executables)
set(tkx_executable_files)
foreach(target ${tkx_executables})
    list(APPEND tkx_executable_files $<TARGET_FILE:${target}>)
endforeach()
add_test(NAME runpath.build COMMAND bash ${PROJECT_SOURCE_DIR}/tests/packaging/runpath.sh
    ${tkx_executable_files})

# The programs that are started in the game's folder, with a library left there as bait.
set(tkx_game_programs $<TARGET_FILE:tkx-select>)
if(TARGET TKX)
    list(APPEND tkx_game_programs $<TARGET_FILE:TKX>)
endif()
add_test(NAME runpath.game-folder
    COMMAND bash ${PROJECT_SOURCE_DIR}/tests/e2e/foreign-library.sh ${tkx_game_programs})
set_tests_properties(runpath.game-folder PROPERTIES ENVIRONMENT "CXX=${CMAKE_CXX_COMPILER}")
