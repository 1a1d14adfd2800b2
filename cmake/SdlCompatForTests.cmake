# The SDL 1.2 that most distributions ship (a libSDL-1.2.so.0 over SDL 2), for
# the end-to-end tests' second pass. Fetched as Debian packages and unpacked
# into the build tree, never installed: it would replace the classic library;
# fetched only when ONDAVARI_COMPAT_TESTS asks, so a build without a network
# configures. Sets ONDAVARI_SDL_COMPAT_PATH to the LD_LIBRARY_PATH that loads
# it, or leaves it empty when the pass is off or the system's own SDL 1.2
# already is that library (Debian 13 and later have no classic one): the single
# pass then runs on it.
set(ONDAVARI_SDL_COMPAT_PATH "")

# The one over SDL 2 names the SDL 2 library it loads at run time.
get_filename_component(_system_sdl "${pkgcfg_lib_SDL_SDL}" REALPATH)
if(EXISTS "${_system_sdl}")
  file(STRINGS "${_system_sdl}" _names_sdl2 REGEX "libSDL2-2\\.0\\.so" LIMIT_COUNT 1)
  if(_names_sdl2)
    message(STATUS "The system's SDL 1.2 is the one over SDL 2 (${_system_sdl}): "
      "the end-to-end tests run once, on it")
    return()
  endif()
endif()
if(NOT ONDAVARI_COMPAT_TESTS)
  message(STATUS "The end-to-end tests' pass on the SDL 1.2 over SDL 2 is off: "
    "-DONDAVARI_COMPAT_TESTS=ON fetches that library (make test does)")
  return()
endif()

set(_compat_root ${CMAKE_BINARY_DIR}/sdl12-compat)
set(_compat_packages libsdl1.2-compat libsdl2-2.0-0 libsamplerate0 libdecor-0-0)
# A library, not a link that points nowhere (a transitional package's).
function(_find_compat_library out)
  set(found "")
  file(GLOB candidates ${_compat_root}/root/usr/lib/*/sdl12-compat/libSDL-1.2.so.0)
  foreach(candidate IN LISTS candidates)
    if(EXISTS "${candidate}" AND NOT IS_DIRECTORY "${candidate}")
      set(found "${candidate}")
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()
_find_compat_library(_compat_lib)
if(NOT _compat_lib)
  file(REMOVE_RECURSE ${_compat_root})
  file(MAKE_DIRECTORY ${_compat_root}/debs)
  message(STATUS "Fetching ${_compat_packages}")
  execute_process(COMMAND apt-get download ${_compat_packages}
    WORKING_DIRECTORY ${_compat_root}/debs RESULT_VARIABLE _fetched OUTPUT_QUIET ERROR_VARIABLE _fetch_error)
  file(GLOB _debs ${_compat_root}/debs/*.deb)
  foreach(_deb IN LISTS _debs)
    execute_process(COMMAND dpkg -x ${_deb} ${_compat_root}/root RESULT_VARIABLE _unpacked)
  endforeach()
  _find_compat_library(_compat_lib)
  if(NOT _compat_lib)
    message(FATAL_ERROR "Could not fetch the SDL 1.2 compatibility library (${_compat_packages}): "
      "${_fetch_error}\nConfigure with -DONDAVARI_COMPAT_TESTS=OFF to test on the classic library only.")
  endif()
endif()
get_filename_component(_compat_dir ${_compat_lib} DIRECTORY)
get_filename_component(_compat_libdir ${_compat_dir} DIRECTORY)
set(ONDAVARI_SDL_COMPAT_PATH "${_compat_dir}:${_compat_libdir}")
