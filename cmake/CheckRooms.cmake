# A part's arrows (the engine's, the interface's), checked from its include lines:
#   cmake -DLUMO_ROOMS_PART=<engine|interface> -DLUMO_ROOMS_DIR=<its folder>
#         -DLUMO_ROOMS=<rooms, lowest first, comma-separated> -P CheckRooms.cmake
# A file may include headers of its own room and of the rooms before it in the
# order. A header of the part is named from the part's folder ("data/MZone.h"),
# so a bare name of one is refused too, and so is a file in a folder that is no
# room. Headers from outside the part (platform, resources, the engine for the
# interface, the standard library) are not checked. Fails with one line per
# finding.
cmake_minimum_required(VERSION 3.25)

if(NOT LUMO_ROOMS_PART OR NOT LUMO_ROOMS_DIR OR NOT LUMO_ROOMS)
    message(FATAL_ERROR "CheckRooms: give LUMO_ROOMS_PART, LUMO_ROOMS_DIR and LUMO_ROOMS")
endif()
set(part "${LUMO_ROOMS_PART}")
set(dir "${LUMO_ROOMS_DIR}")
string(REPLACE "," ";" rooms "${LUMO_ROOMS}")
# "Engine", "Interface": the part's name at the start of a message.
string(SUBSTRING "${part}" 0 1 initial)
string(TOUPPER "${initial}" initial)
string(SUBSTRING "${part}" 1 -1 rest)
set(Part "${initial}${rest}")

# The room of a path below the part's folder: the longest room it lies in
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

file(GLOB_RECURSE files RELATIVE "${dir}" "${dir}/*.h" "${dir}/*.cpp")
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
    file(STRINGS "${dir}/${f}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${lines})
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" included "${line}")
        if(EXISTS "${dir}/${included}" AND NOT IS_DIRECTORY "${dir}/${included}")
            room_rank("${included}" target)
            if(target GREATER own)
                list(GET rooms ${target} targetRoom)
                list(APPEND findings "${f}: includes \"${included}\" of ${targetRoom}, above ${ownRoom}")
            endif()
        else()
            get_filename_component(name "${included}" NAME)
            list(FIND names "${name}" known)
            if(known GREATER -1)
                list(APPEND findings "${f}: includes \"${included}\": name an ${part} header from ${part}/, with its room")
            endif()
        endif()
    endforeach()
endforeach()

if(findings)
    list(JOIN findings "\n" text)
    message(FATAL_ERROR "${Part} include lines against the room order (${rooms}):\n${text}")
endif()
list(LENGTH files count)
message(STATUS "${Part} rooms: ${count} files, every include line within the order")
