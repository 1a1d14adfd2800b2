# The engine author's kit: find_package(Wyvel) gives
#   Wyvel::sdk            link an engine to it: the header wyvel.h and SDL 1.2
#   Wyvel::launcher       the launcher executable a game's bundle starts
#   Wyvel::notice_dialog  the message-box program beside it
#   wyvel_add_game(...)   the bundle and install rules of a game (see WyvelGame.cmake)
include(CMakeFindDependencyMacro)
find_dependency(PkgConfig)

get_filename_component(_wyvel_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)

if(NOT TARGET Wyvel::sdk)
  pkg_check_modules(WYVEL_SDL REQUIRED QUIET IMPORTED_TARGET sdl)
  add_library(Wyvel::sdk INTERFACE IMPORTED)
  set_target_properties(Wyvel::sdk PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${_wyvel_prefix}/include/wyvel"
    # No link flag: the header gives the entry points protected visibility.
    INTERFACE_LINK_LIBRARIES PkgConfig::WYVEL_SDL)

  add_executable(Wyvel::launcher IMPORTED)
  set_target_properties(Wyvel::launcher PROPERTIES IMPORTED_LOCATION "${_wyvel_prefix}/lib/wyvel/launcher")
  add_executable(Wyvel::notice_dialog IMPORTED)
  set_target_properties(Wyvel::notice_dialog PROPERTIES IMPORTED_LOCATION "${_wyvel_prefix}/lib/wyvel/notice-dialog")
endif()
unset(_wyvel_prefix)

include("${CMAKE_CURRENT_LIST_DIR}/WyvelGame.cmake")
