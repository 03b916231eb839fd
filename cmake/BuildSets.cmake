# Included last, when every target stands.
#
# lumo_test_programs: every program the registered tests run (the executables
# made under tests/, and what they depend on), so that a CI stage that only
# runs tests builds only these (tools/run-tests.sh). Programs a test runs that
# live elsewhere are named here or with add_dependencies beside the test.
#
# On Windows, the test windows_imports: the deliverables and the test programs
# import only DLLs that every Windows x64 installation has
# (tools/check-windows-imports.sh).
function(lumo_executables_below dir out)
    set(found ${${out}})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
        get_target_property(type ${target} TYPE)
        if(type MATCHES "^(EXECUTABLE|MODULE_LIBRARY|SHARED_LIBRARY)$")
            list(APPEND found ${target})
        endif()
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(subdir ${subdirs})
        lumo_executables_below(${subdir} found)
    endforeach()
    set(${out} ${found} PARENT_SCOPE)
endfunction()

if(LUMO_BUILD_TESTS)
    set(LUMO_TEST_PROGRAMS "")
    lumo_executables_below(${CMAKE_SOURCE_DIR}/tests LUMO_TEST_PROGRAMS)
    if(LUMO_FUZZ)
        list(APPEND LUMO_TEST_PROGRAMS make_fuzz_seeds) # the fuzz corpus
    endif()
    add_custom_target(lumo_test_programs)
    add_dependencies(lumo_test_programs ${LUMO_TEST_PROGRAMS})

    if(WIN32)
        set(LUMO_WINDOWS_BINARIES "")
        foreach(target ${LUMO_TEST_PROGRAMS} lumo_plugin_VST3 lumo_plugin_VST plughost vyxinfo vyxrender)
            if(TARGET ${target})
                list(APPEND LUMO_WINDOWS_BINARIES $<TARGET_FILE:${target}>)
            endif()
        endforeach()
        add_test(NAME windows_imports
            COMMAND ${CMAKE_SOURCE_DIR}/tools/check-windows-imports.sh ${LUMO_WINDOWS_BINARIES})
        set_tests_properties(windows_imports PROPERTIES LABELS windows)
    endif()
endif()
