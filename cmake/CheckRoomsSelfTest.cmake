# Shows that CheckRooms.cmake fails where it must: it runs on a small
# planted engine folder, clean and then with one planted include line or file
# per kind of finding.
#   cmake -DLUMO_WORK_DIR=<scratch folder> -P CheckRoomsSelfTest.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT LUMO_WORK_DIR)
    message(FATAL_ERROR "CheckRoomsSelfTest: give LUMO_WORK_DIR")
endif()
set(check "${CMAKE_CURRENT_LIST_DIR}/CheckRooms.cmake")
# A nested room below its parent, as effects/convolution is below effects.
set(rooms "low,mid/inner,mid,high")

set(failures "")

# Writes the clean folder, then `path` holding `line` (none: the clean folder
# alone), runs the check and compares its outcome with `expect` (a regular
# expression the output must match, or PASS).
function(plant what path line expect)
    set(dir "${LUMO_WORK_DIR}/engine_rooms_self_test")
    file(REMOVE_RECURSE "${dir}")
    file(WRITE "${dir}/low/Low.h" "#pragma once\n#include <vector>\n#include \"PlatformFile.h\"\n")
    file(WRITE "${dir}/low/Low.cpp" "#include \"low/Low.h\"\n")
    file(WRITE "${dir}/mid/inner/Inner.h" "#pragma once\n#include \"low/Low.h\"\n")
    file(WRITE "${dir}/mid/Mid.h" "#pragma once\n#include \"mid/inner/Inner.h\"\n")
    file(WRITE "${dir}/mid/Mid.cpp" "#include \"mid/Mid.h\"\n\n#include \"low/Low.h\"\n")
    file(WRITE "${dir}/high/High.h" "#pragma once\n")
    file(WRITE "${dir}/high/High.cpp" "#include \"high/High.h\"\n  #  include \"mid/Mid.h\"\n")
    if(path)
        file(WRITE "${dir}/${path}" "${line}\n")
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -DLUMO_ROOMS_PART=engine -DLUMO_ROOMS_DIR=${dir} -DLUMO_ROOMS=${rooms} -P ${check}
        RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
    string(REGEX REPLACE "[ \t\r\n]+" " " text "${out}${err}")
    if(expect STREQUAL "PASS")
        if(NOT result EQUAL 0)
            set(failures "${failures}\n${what}: the check failed: ${text}" PARENT_SCOPE)
        endif()
    elseif(result EQUAL 0)
        set(failures "${failures}\n${what}: the check passed" PARENT_SCOPE)
    elseif(NOT text MATCHES "${expect}")
        set(failures "${failures}\n${what}: the check failed without naming it: ${text}" PARENT_SCOPE)
    endif()
endfunction()

plant("clean folder" "" "" PASS)
plant("upward include" "low/Planted.cpp" "#include \"high/High.h\""
    "low/Planted.cpp: includes \"high/High.h\" of high, above low")
plant("upward include in a header" "mid/inner/Planted.h" "#pragma once\n#include \"mid/Mid.h\""
    "mid/inner/Planted.h: includes \"mid/Mid.h\" of mid, above mid/inner")
plant("bare name of an engine header" "mid/Planted.cpp" "#include \"Low.h\""
    "mid/Planted.cpp: includes \"Low.h\": name an engine header from engine/")
plant("path from the file's own folder" "mid/Planted.cpp" "#include \"inner/Inner.h\""
    "mid/Planted.cpp: includes \"inner/Inner.h\": name an engine header from engine/")
plant("file outside the rooms" "stray/Planted.h" "#pragma once" "stray/Planted.h: not in a room")

if(failures)
    message(FATAL_ERROR "The engine room check:${failures}")
endif()
message(STATUS "The engine room check passes a clean folder and fails each planted finding")
