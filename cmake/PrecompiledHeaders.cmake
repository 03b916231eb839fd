# Precompiled headers: most of a test's or panel file's compile time goes to
# parsing the framework's and GoogleTest's headers again. Each target named
# here parses them once (its own settings, so one header per target).
# LUMO_PRECOMPILE=OFF turns them off (for example to check that every file
# includes what it uses).
option(LUMO_PRECOMPILE "Precompile the framework and test headers" ON)

function(lumo_precompile_headers target)
    if(NOT LUMO_PRECOMPILE)
        return()
    endif()
    foreach(header ${ARGN})
        target_precompile_headers(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${header}>")
    endforeach()
endfunction()

# A target that compiles the framework's own module files must not put the
# framework's headers in front of them: those files set options before they
# include their module.
function(lumo_skip_precompile_for_framework_sources)
    file(GLOB modules LIST_DIRECTORIES false "${JUCE_MODULES_DIR}/*/*.cpp" "${JUCE_MODULES_DIR}/*/*.mm")
    set_source_files_properties(${modules} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()
