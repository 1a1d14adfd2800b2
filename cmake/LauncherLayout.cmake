# What the launcher's own code fixes and a game's build and install must keep to,
# read from the C++ headers that fix it, so that each is written there alone:
#   WYVEL_BUNDLE_SUFFIX, _CONTENTS, _PROGRAMS, _RESOURCES, _LIBRARIES, _INFO_PLIST,
#   _ENGINE   the bundle's layout (services/bundle_layout.h)
#   WYVEL_PATH_MAX         the bytes of a path the launcher holds (sdk/wyvel.h's g_AppPath, less its NUL)
#   WYVEL_LIST_FIELD_MAX   the characters of a path uninstall.log can hold (lifecycle/uninstall_list.h)
# An installed kit has them from WyvelConfig.cmake instead.
include_guard(GLOBAL)
get_filename_component(_wyvel_tree "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_wyvel_tree}/services/bundle_layout.h"
  "${_wyvel_tree}/sdk/wyvel.h" "${_wyvel_tree}/lifecycle/uninstall_list.h")

file(STRINGS "${_wyvel_tree}/services/bundle_layout.h" _wyvel_lines
  REGEX "^constexpr char k[A-Za-z]+\\[\\] = \"[^\"]*\";")
foreach(_wyvel_part IN ITEMS Suffix Contents Programs Resources Libraries InfoPlist Engine)
  set(_wyvel_value "")
  foreach(_wyvel_line IN LISTS _wyvel_lines)
    if(_wyvel_line MATCHES "^constexpr char k${_wyvel_part}\\[\\] = \"([^\"]*)\";")
      set(_wyvel_value "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  if(_wyvel_value STREQUAL "")
    message(FATAL_ERROR "services/bundle_layout.h gives no k${_wyvel_part}")
  endif()
  string(REGEX REPLACE "([a-z])([A-Z])" "\\1_\\2" _wyvel_name "${_wyvel_part}")
  string(TOUPPER "WYVEL_BUNDLE_${_wyvel_name}" _wyvel_name)
  set(${_wyvel_name} "${_wyvel_value}")
endforeach()

# The program path and the resources folder, whichever holds less.
file(STRINGS "${_wyvel_tree}/sdk/wyvel.h" _wyvel_lines REGEX "^extern char g_App(Exe)?Path\\[[0-9]+\\];")
list(LENGTH _wyvel_lines _wyvel_value)
if(NOT _wyvel_value EQUAL 2)
  message(FATAL_ERROR "sdk/wyvel.h declares no g_AppExePath[<size>] and g_AppPath[<size>]")
endif()
set(WYVEL_PATH_MAX "")
foreach(_wyvel_line IN LISTS _wyvel_lines)
  string(REGEX REPLACE "^.*\\[([0-9]+)\\];.*$" "\\1" _wyvel_value "${_wyvel_line}")
  math(EXPR _wyvel_value "${_wyvel_value} - 1")
  if(WYVEL_PATH_MAX STREQUAL "" OR _wyvel_value LESS WYVEL_PATH_MAX)
    set(WYVEL_PATH_MAX ${_wyvel_value})
  endif()
endforeach()

file(STRINGS "${_wyvel_tree}/lifecycle/uninstall_list.h" _wyvel_lines
  REGEX "^#define WYVEL_LIST_FIELD_MAX [0-9]+$")
if(NOT _wyvel_lines MATCHES " ([0-9]+)$")
  message(FATAL_ERROR "lifecycle/uninstall_list.h defines no WYVEL_LIST_FIELD_MAX")
endif()
set(WYVEL_LIST_FIELD_MAX "${CMAKE_MATCH_1}")

unset(_wyvel_tree)
unset(_wyvel_lines)
unset(_wyvel_line)
unset(_wyvel_part)
unset(_wyvel_value)
unset(_wyvel_name)
