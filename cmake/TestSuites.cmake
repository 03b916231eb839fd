# lumo_discover_tests(TARGET [WORKING_DIRECTORY dir] [PROPERTIES ...] [DISCOVERY_TIMEOUT s])
#
# Natively: gtest_discover_tests, one ctest test per test case, each in a
# process of its own.
# Cross-built (the Windows programs under wine): one ctest test per test suite,
# "<program>:<suite>", which runs the suite's cases in one process. Starting a
# program under wine costs more than most cases take, and the suites still run
# side by side. A TIMEOUT given in PROPERTIES is per case; a suite gets it once
# for each of its cases. Cases named in LUMO_CROSS_SKIPPED_TESTS (full names,
# "Suite.Case") are left out of their suite's run.
include(GoogleTest)

set(LUMO_TEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/TestSuitesAdd.cmake)

function(lumo_discover_tests target)
    if(NOT CMAKE_CROSSCOMPILING)
        gtest_discover_tests(${target} ${ARGN})
        return()
    endif()
    cmake_parse_arguments(arg "" "WORKING_DIRECTORY;DISCOVERY_TIMEOUT" "PROPERTIES" ${ARGN})
    if(NOT arg_WORKING_DIRECTORY)
        set(arg_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    endif()
    if(NOT arg_DISCOVERY_TIMEOUT)
        set(arg_DISCOVERY_TIMEOUT 60)
    endif()
    get_target_property(emulator ${target} CROSSCOMPILING_EMULATOR)
    if(NOT emulator)
        set(emulator ${CMAKE_CROSSCOMPILING_EMULATOR})
    endif()
    set(base ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites)
    file(GENERATE OUTPUT ${base}_settings.cmake CONTENT
"set(program [==[${target}]==])
set(executable [==[$<TARGET_FILE:${target}>]==])
set(emulator [==[${emulator}]==])
set(working_directory [==[${arg_WORKING_DIRECTORY}]==])
set(discovery_timeout [==[${arg_DISCOVERY_TIMEOUT}]==])
set(properties [==[${arg_PROPERTIES}]==])
set(skipped [==[${LUMO_CROSS_SKIPPED_TESTS}]==])
set(ctest_file [==[${base}_tests.cmake]==])
")
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -D SETTINGS=${base}_settings.cmake -P ${LUMO_TEST_SUITES_SCRIPT}
        BYPRODUCTS ${base}_tests.cmake
        VERBATIM)
    # Until the program is built, its suites are not known.
    file(WRITE ${base}_include.cmake
"if(EXISTS [==[${base}_tests.cmake]==])
  include([==[${base}_tests.cmake]==])
else()
  add_test([==[${target}_NOT_BUILT]==] [==[${target}_NOT_BUILT]==])
endif()
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${base}_include.cmake)
endfunction()
