# The engine's arrows, checked from its include lines:
#   cmake -DLUMO_ENGINE_DIR=<engine folder> -DLUMO_ENGINE_ROOMS=<rooms, lowest first, comma-separated>
#         -P CheckEngineRooms.cmake
# A file may include headers of its own room and of the rooms before it in the
# order. An engine header is named from the engine folder ("data/MZone.h"), so
# a bare name of an engine header is refused too, and so is a file in a folder
# that is no room. Headers from outside the engine (platform, resources, the
# standard library) are not checked. Fails with one line per finding.
cmake_minimum_required(VERSION 3.25)

if(NOT LUMO_ENGINE_DIR OR NOT LUMO_ENGINE_ROOMS)
    message(FATAL_ERROR "CheckEngineRooms: give LUMO_ENGINE_DIR and LUMO_ENGINE_ROOMS")
endif()
string(REPLACE "," ";" rooms "${LUMO_ENGINE_ROOMS}")

# The room of a path below the engine folder: the longest room it lies in
# ("effects/convolution/R4Fft.h" is in effects/convolution, not in effects).
# Sets <out> to the room's rank, or -1.
function(room_rank path out)
    set(best -1)
    set(bestLength 0)
    set(rank 0)
    foreach(room ${rooms})
        string(LENGTH "${room}/" length)
        string(SUBSTRING "${path}" 0 ${length} head)
        if(head STREQUAL "${room}/" AND length GREATER bestLength)
            set(best ${rank})
            set(bestLength ${length})
        endif()
        math(EXPR rank "${rank} + 1")
    endforeach()
    set(${out} ${best} PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE files RELATIVE "${LUMO_ENGINE_DIR}" "${LUMO_ENGINE_DIR}/*.h" "${LUMO_ENGINE_DIR}/*.cpp")
list(SORT files)
set(names "")
foreach(f ${files})
    get_filename_component(name "${f}" NAME)
    list(APPEND names "${name}")
endforeach()

set(findings "")
foreach(f ${files})
    room_rank("${f}" own)
    if(own EQUAL -1)
        list(APPEND findings "${f}: not in a room (rooms: ${rooms})")
        continue()
    endif()
    list(GET rooms ${own} ownRoom)
    file(STRINGS "${LUMO_ENGINE_DIR}/${f}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${lines})
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" included "${line}")
        if(EXISTS "${LUMO_ENGINE_DIR}/${included}" AND NOT IS_DIRECTORY "${LUMO_ENGINE_DIR}/${included}")
            room_rank("${included}" target)
            if(target GREATER own)
                list(GET rooms ${target} targetRoom)
                list(APPEND findings "${f}: includes \"${included}\" of ${targetRoom}, above ${ownRoom}")
            endif()
        else()
            get_filename_component(name "${included}" NAME)
            list(FIND names "${name}" known)
            if(known GREATER -1)
                list(APPEND findings "${f}: includes \"${included}\": name an engine header from engine/, with its room")
            endif()
        endif()
    endforeach()
endforeach()

if(findings)
    list(JOIN findings "\n" text)
    message(FATAL_ERROR "Engine include lines against the room order (${rooms}):\n${text}")
endif()
list(LENGTH files count)
message(STATUS "Engine rooms: ${count} files, every include line within the order")
