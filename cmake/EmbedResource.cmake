# Turns resource files into C++ byte arrays the code carries.
#   lumo_embed_resources(<target> NAMESPACE <ns> FILES <file>...)
# For each file "Foo.bar" the target gets `extern const unsigned char <ns>::Foo_bar[]`
# and `extern const std::size_t <ns>::Foo_bar_size` (declared in <ns>.h).
function(lumo_embed_resources target)
    cmake_parse_arguments(ER "" "NAMESPACE" "FILES" ${ARGN})
    set(outdir "${CMAKE_CURRENT_BINARY_DIR}/${target}_resources")
    set(header "${outdir}/${ER_NAMESPACE}.h")
    set(decls "")
    set(sources "")
    foreach(f ${ER_FILES})
        get_filename_component(abs "${f}" ABSOLUTE)
        get_filename_component(name "${f}" NAME)
        string(MAKE_C_IDENTIFIER "${name}" ident)
        set(out "${outdir}/${ident}.cpp")
        add_custom_command(OUTPUT "${out}"
            COMMAND ${CMAKE_COMMAND} -DIN=${abs} -DOUT=${out} -DNS=${ER_NAMESPACE} -DIDENT=${ident}
                    -P "${LUMO_CMAKE_DIR}/EmbedOne.cmake"
            DEPENDS "${abs}" "${LUMO_CMAKE_DIR}/EmbedOne.cmake"
            VERBATIM)
        list(APPEND sources "${out}")
        string(APPEND decls "extern const unsigned char ${ident}[];\nextern const std::size_t ${ident}_size;\n")
    endforeach()
    file(MAKE_DIRECTORY "${outdir}")
    file(CONFIGURE OUTPUT "${header}" CONTENT "#pragma once\n#include <cstddef>\nnamespace ${ER_NAMESPACE} {\n${decls}}\n")
    target_sources(${target} PRIVATE ${sources})
    target_include_directories(${target} PUBLIC "${outdir}")
endfunction()
