# The engine uses one JUCE class (the reverb) from juce_audio_basics.
# - lumo_juce_headers: include path and module flags only, for engine sources.
# - lumo_juce_basics: the compiled juce_core + juce_audio_basics, linked into
#   engine-only programs (tests, tools, benchmarks). The plug-ins get these
#   modules from their own JUCE build instead, so they are never linked twice.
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
