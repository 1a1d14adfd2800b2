# The launcher's rooms: one object library per folder of code, each compiled
# with the libraries it names alone, and each allowed to include only its own
# headers and those of the rooms it names (and what those name, down to the
# bottom). A room can name only rooms declared before it, so a circle between
# rooms cannot be declared; an include of any other room fails the build.
#
#   ondavari_room(<target> FOLDER <folder>... [SDK] [EXCLUDE <file>...]
#                 [ROOMS <room>...] [LIBS <library>...])
#
# SDK: the room implements what sdk/wyvel.h declares (the header, SDL's include
# path, WYVEL_LAUNCHER_SIDE). LIBS are compiled against by this room only; the
# program that links the rooms links them all.

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_policy(VERSION 3.25)
  # Build time: check one room's includes. ROOM_FILES and ROOM_ALLOWED are
  # "|"-lists (folders relative to SOURCE_DIR); ROOM_SDK is ON or OFF.
  string(REPLACE "|" ";" ROOM_FILES "${ROOM_FILES}")
  string(REPLACE "|" ";" ROOM_ALLOWED "${ROOM_ALLOWED}")
  set(failures "")
  foreach(file IN LISTS ROOM_FILES)
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    file(RELATIVE_PATH shown "${SOURCE_DIR}" "${file}")
    get_filename_component(own "${shown}" DIRECTORY)
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" header "${line}")
      get_filename_component(folder "${header}" DIRECTORY)
      if(folder STREQUAL "")
        if(header STREQUAL "wyvel.h" AND ROOM_SDK)
          continue()
        endif()
        if(EXISTS "${SOURCE_DIR}/${own}/${header}")
          continue()
        endif()
      elseif(folder IN_LIST ROOM_ALLOWED)
        continue()
      endif()
      string(APPEND failures "  ${shown}: #include \"${header}\"\n")
    endforeach()
  endforeach()
  if(failures)
    string(REPLACE ";" " " allowed "${ROOM_ALLOWED}")
    message(FATAL_ERROR "${ROOM_NAME} includes what is not below it (it may include ${allowed}):\n${failures}")
  endif()
  file(WRITE "${ROOM_STAMP}" "")
  return()
endif()

set(ONDAVARI_ROOMS "")
set(ONDAVARI_ROOM_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

# The include check of target's files in its folders, run before it compiles.
function(ondavari_room_includes target)
  cmake_parse_arguments(R "SDK" "" "FOLDER;ROOMS;FILES" ${ARGN})
  set(allowed ${R_FOLDER})
  foreach(room IN LISTS R_ROOMS)
    get_property(below GLOBAL PROPERTY ONDAVARI_ROOM_ALLOWED_${room})
    if(NOT DEFINED below OR below STREQUAL "")
      message(FATAL_ERROR "${target} names ${room}, which is no room declared before it")
    endif()
    list(APPEND allowed ${below})
  endforeach()
  list(REMOVE_DUPLICATES allowed)
  set_property(GLOBAL PROPERTY ONDAVARI_ROOM_ALLOWED_${target} "${allowed}")
  set(stamp ${CMAKE_BINARY_DIR}/rooms/${target}.includes-checked)
  string(REPLACE ";" "|" files_arg "${R_FILES}")
  string(REPLACE ";" "|" allowed_arg "${allowed}")
  if(R_SDK)
    set(sdk ON)
  else()
    set(sdk OFF)
  endif()
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DROOM_NAME=${target} "-DROOM_FILES=${files_arg}"
      "-DROOM_ALLOWED=${allowed_arg}" -DROOM_SDK=${sdk} -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
      -DROOM_STAMP=${stamp} -P ${ONDAVARI_ROOM_SCRIPT}
    DEPENDS ${R_FILES} ${ONDAVARI_ROOM_SCRIPT}
    COMMENT "Checking the includes of ${target}" VERBATIM)
  add_custom_target(${target}_includes DEPENDS ${stamp})
  add_dependencies(${target} ${target}_includes)
endfunction()

function(ondavari_room target)
  cmake_parse_arguments(R "SDK" "" "FOLDER;EXCLUDE;ROOMS;LIBS" ${ARGN})
  set(sources "")
  set(files "")
  foreach(folder IN LISTS R_FOLDER)
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
    file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.h)
    list(APPEND sources ${found})
    list(APPEND files ${found} ${headers})
  endforeach()
  foreach(excluded IN LISTS R_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_SOURCE_DIR}/${excluded})
    list(REMOVE_ITEM files ${CMAKE_SOURCE_DIR}/${excluded})
  endforeach()
  add_library(${target} OBJECT ${sources})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ondavari_flags ${R_ROOMS})
  foreach(lib IN LISTS R_LIBS)
    target_link_libraries(${target} PRIVATE ${lib} INTERFACE $<LINK_ONLY:${lib}>)
  endforeach()
  set(sdk "")
  if(R_SDK)
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/sdk)
    target_compile_definitions(${target} PUBLIC WYVEL_LAUNCHER_SIDE)
    target_link_libraries(${target} PRIVATE PkgConfig::SDL)
    set(sdk SDK)
  endif()
  ondavari_room_includes(${target} FOLDER ${R_FOLDER} ROOMS ${R_ROOMS} FILES ${files} ${sdk})
  set(ONDAVARI_ROOMS ${ONDAVARI_ROOMS} ${target} PARENT_SCOPE)
endfunction()
