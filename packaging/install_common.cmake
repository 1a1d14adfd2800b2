# What every install of ours shares (the kit's and each game's): refuses, before
# anything is written, a prefix (or DESTDIR) that it could not write or list
# safely, and makes folders with a fixed mode. WYVEL_GAME_NAME names what is installed.
function(_wyvel_check_install_path what path)
  # uninstall.log holds one path a line, and CMake lists split at ";".
  if(path MATCHES "[\n\r;]")
    message(FATAL_ERROR "Cannot install ${WYVEL_GAME_NAME}: the ${what} \"${path}\" holds a line break or a \";\"")
  endif()
  # file(INSTALL) reads a backslash as a folder separator where file(WRITE) does not.
  if(path MATCHES "[\\]")
    message(FATAL_ERROR "Cannot install ${WYVEL_GAME_NAME}: the ${what} \"${path}\" holds a backslash")
  endif()
  # A desktop entry cannot hold them.
  string(ASCII 1 2 3 4 5 6 7 8 9 11 12 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 127 controls)
  if(path MATCHES "[${controls}]")
    message(FATAL_ERROR "Cannot install ${WYVEL_GAME_NAME}: the ${what} \"${path}\" holds a control character")
  endif()
endfunction()

if(NOT IS_ABSOLUTE "${CMAKE_INSTALL_PREFIX}")
  message(FATAL_ERROR "Cannot install ${WYVEL_GAME_NAME}: the prefix \"${CMAKE_INSTALL_PREFIX}\" is not an absolute path")
endif()
_wyvel_check_install_path(prefix "${CMAKE_INSTALL_PREFIX}")
_wyvel_check_install_path(DESTDIR "$ENV{DESTDIR}")

# Makes each missing folder of the absolute paths given (under DESTDIR), and
# those above it, shallowest first, 0755 whatever the umask; a link where a
# folder belongs is replaced.
function(_wyvel_make_folders)
  set(all)
  foreach(path IN LISTS ARGN)
    set(folder "${path}")
    while(NOT folder STREQUAL "/" AND NOT folder STREQUAL "")
      list(APPEND all "${folder}")
      get_filename_component(folder "${folder}" DIRECTORY)
    endwhile()
  endforeach()
  list(REMOVE_DUPLICATES all)
  set(keyed)
  foreach(folder IN LISTS all)
    string(REGEX MATCHALL "/" slashes "${folder}")
    list(LENGTH slashes depth)
    math(EXPR key "1000 + ${depth}")
    list(APPEND keyed "${key}${folder}")
  endforeach()
  list(SORT keyed)
  set(destdir "$ENV{DESTDIR}")
  foreach(entry IN LISTS keyed)
    string(SUBSTRING "${entry}" 4 -1 folder)
    if(NOT IS_DIRECTORY "${destdir}${folder}")
      if(IS_SYMLINK "${destdir}${folder}")
        file(REMOVE "${destdir}${folder}")
      endif()
      file(MAKE_DIRECTORY "${destdir}${folder}")
      file(CHMOD "${destdir}${folder}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
        GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    endif()
  endforeach()
endfunction()
