# JUCE for everything but the plug-in, each module compiled once per build:
# - lumo_juce_headers: include path and module flags only, for engine sources.
# - lumo_juce_basics: the compiled juce_core + juce_audio_basics, linked into
#   engine-only programs (tests, tools, benchmarks).
# - lumo_juce: every module the programs with windows, images or hosting need
#   (the interface outside the plug-in, plughost, make-player-images), with
#   its headers and settings; it brings lumo_juce_basics along.
# The plug-ins compile the modules themselves, with the plug-in settings: never
# link these into them.
#
# LUMO_JUCE_PROGRAM_DEFINITIONS: the settings every JUCE build of ours outside
# the plug-in shares (no splash screen, browser or curl).
set(LUMO_JUCE_PROGRAM_DEFINITIONS
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_USE_CURL=0
    JUCE_WEB_BROWSER=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    $<$<CONFIG:Debug>:JUCE_DEBUG=1>
    $<$<NOT:$<CONFIG:Debug>>:NDEBUG=1>)

add_library(lumo_juce_headers INTERFACE)
get_target_property(_juce_inc juce::juce_audio_basics INTERFACE_INCLUDE_DIRECTORIES)
target_include_directories(lumo_juce_headers SYSTEM INTERFACE ${_juce_inc})
target_compile_definitions(lumo_juce_headers INTERFACE
    ${LUMO_JUCE_PROGRAM_DEFINITIONS}
    JUCE_STANDALONE_APPLICATION=0
    JUCE_MODULE_AVAILABLE_juce_core=1
    JUCE_MODULE_AVAILABLE_juce_audio_basics=1)

add_library(lumo_juce_basics STATIC)
target_link_libraries(lumo_juce_basics
    PRIVATE juce::juce_audio_basics
    PUBLIC lumo_juce_headers Threads::Threads ${CMAKE_DL_LIBS})
set_target_properties(lumo_juce_basics PROPERTIES CXX_VISIBILITY_PRESET hidden)
# JUCE's own code is not ours to warn about or to sanitize for UB in vectorised paths.
target_compile_options(lumo_juce_basics PRIVATE -w)

add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/juce ${CMAKE_BINARY_DIR}/lumo-juce)
add_library(lumo_juce INTERFACE)
target_include_directories(lumo_juce SYSTEM INTERFACE $<TARGET_PROPERTY:lumo_juce_modules,INCLUDE_DIRECTORIES>)
target_compile_definitions(lumo_juce INTERFACE $<TARGET_PROPERTY:lumo_juce_modules,COMPILE_DEFINITIONS>)
target_link_libraries(lumo_juce INTERFACE lumo_juce_modules)
