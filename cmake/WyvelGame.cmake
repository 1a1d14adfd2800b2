# wyvel_add_game(): turns an engine library into a game: the runnable bundle in
# the build tree, the rules that install it for the desktop, and its packages.
#
#   wyvel_add_game(NAME "<Name>" ENGINE <shared library target> ID <reverse-DNS id>
#                  [ICON <svg>] [COMMENT <text>] [CATEGORIES <category>...]
#                  [MIME_GLOB <glob>... [MIME_COMMENT <text>] [MIME_PARENT <type>]]
#                  [MIME_TYPE <type>]
#                  [RESOURCES <file or folder>...] [OUTPUT_DIRECTORY <dir>]
#                  [COMPONENT <install component>]
#                  [VERSION <x.y>] [SUMMARY <text>] [DESCRIPTION <paragraph>...]
#                  [DEVELOPER <name>] [MAINTAINER "<name> <<mail>>"] [HOMEPAGE <url>]
#                  [LICENSE <SPDX id>] [LICENSE_FILE <file>] [COPYRIGHT "<years> <holder>"...]
#                  [SCREENSHOTS <https url>...]
#                  [CONTENT_RATING <attribute>=<none|mild|moderate|intense>...]
#                  [EXIT_POLL_URL <http(s) url>]
#                  [PACKAGE_NAME <name>] [NO_PACKAGE])
#
# Builds <OUTPUT_DIRECTORY>/<Name>.app (default <build>/bundle) with target
# <ENGINE>_bundle. Installs (component COMPONENT, default "game") the bundle to
# <prefix>/<WYVEL_GAMES_DIR>/<Name>.app, the desktop entry <ID>.desktop, the icon,
# the file type, the AppStream metainfo and the bundle's uninstall.log listing
# all of it. MIME_GLOB defines a type of the game's own (MIME_TYPE names it);
# MIME_TYPE alone says the game opens an existing type. A packaged game needs a
# MAINTAINER; its copyright file (DEP-5) holds COPYRIGHT and the LICENSE with its
# text (LICENSE_FILE), or with the pointer to /usr/share/common-licenses for a licence
# Debian ships there. EXIT_POLL_URL is the page
# "-Uninstall" offers after the removal (with "?From=<id>&Build=<build>" added);
# without it no page is offered. Unless NO_PACKAGE, the
# first game of a project sets up CPack: "cpack -G DEB|RPM|TGZ" (the "package"
# target) packs it under /usr, with no list: the package manager removes it.
# The .deb and .rpm depend on what the binaries were linked with, read from them;
# CPACK_DEBIAN_PACKAGE_DEPENDS / CPACK_RPM_PACKAGE_REQUIRES set before the call name
# what the engine loads by itself, and are added; the libplist the launcher loads at
# its first use, which no binary names, is added too. The tarball carries the library
# of WYVEL_TARBALL_LIBRARIES in the bundle, so that it runs on other releases too.
include_guard(GLOBAL)
# Debug information unless asked otherwise: a crash report then gives file and line.
if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type (default RelWithDebInfo)" FORCE)
endif()

# An installed kit keeps its templates beside this file; the source tree in packaging/.
if(EXISTS "${CMAKE_CURRENT_LIST_DIR}/install_game.cmake")
  set_property(GLOBAL PROPERTY WYVEL_PACKAGING_DIR "${CMAKE_CURRENT_LIST_DIR}")
else()
  get_filename_component(_wyvel_dir "${CMAKE_CURRENT_LIST_DIR}/../packaging" ABSOLUTE)
  set_property(GLOBAL PROPERTY WYVEL_PACKAGING_DIR "${_wyvel_dir}")
  unset(_wyvel_dir)
  include("${CMAKE_CURRENT_LIST_DIR}/LauncherLayout.cmake")
endif()

# ---- The rules of the files a game's texts go into, in one place: every text
# passes _wyvel_check_texts() before anything is written, and each file takes it
# through its own escape below. What no escape makes safe is refused, by its argument.

# XML (Info.plist, the MIME package, the metainfo).
function(_wyvel_xml_escape out text)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  string(REPLACE "\"" "&quot;" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# A desktop entry's string value: only the backslash needs escaping.
function(_wyvel_desktop_escape out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# A value in the RPM .spec file: rpm expands every "%" (a macro, a shell command); "%%" is one "%".
function(_wyvel_rpm_escape out text)
  string(REPLACE "%" "%%" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# One line in every file it reaches: a line break would start another line (another
# key of a desktop entry, another field of a control file), and XML holds no control character.
function(_wyvel_check_text what text)
  string(ASCII 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 127
    controls)
  if(text MATCHES "[${controls}]")
    message(FATAL_ERROR "wyvel_add_game: ${what} \"${text}\" holds a control character")
  endif()
endfunction()

# A file name inside the bundle: CMake's lists split at ";" and its file commands
# read a backslash as a folder separator; an RPM lists each file in quotes, which
# CPack drops, and expands its macros.
function(_wyvel_check_file_name what text packaged)
  _wyvel_check_text(${what} "${text}")
  if(text MATCHES "[;\\]")
    message(FATAL_ERROR "wyvel_add_game: ${what} \"${text}\" holds a \";\" or a backslash")
  endif()
  if(packaged AND text MATCHES "[%\"]")
    message(FATAL_ERROR "wyvel_add_game: ${what} \"${text}\" holds a \"%\" or a '\"', which an RPM's list "
      "of files cannot hold; rename it, or give NO_PACKAGE")
  endif()
endfunction()

# Every text of the call; a macro, so it reads the G_ values.
macro(_wyvel_check_texts packaged)
  foreach(_wyvel_argument NAME COMMENT SUMMARY DEVELOPER MAINTAINER HOMEPAGE LICENSE MIME_COMMENT
      CATEGORIES MIME_GLOB DESCRIPTION SCREENSHOTS EXIT_POLL_URL COPYRIGHT LICENSE_FILE)
    foreach(_wyvel_text IN LISTS G_${_wyvel_argument})
      _wyvel_check_text(${_wyvel_argument} "${_wyvel_text}")
    endforeach()
  endforeach()
  # The bundle's and the executable's file name, and a name the bundle keeps for its own programs.
  if(G_NAME MATCHES "/" OR G_NAME MATCHES "^[.]" OR G_NAME STREQUAL "notice-dialog" OR G_NAME STREQUAL "crash-names")
    message(FATAL_ERROR "wyvel_add_game: NAME \"${G_NAME}\" cannot be a file name")
  endif()
  _wyvel_check_file_name(NAME "${G_NAME}" ${packaged})
  if(NOT G_ID MATCHES "^[A-Za-z_][A-Za-z0-9_-]*([.][A-Za-z_][A-Za-z0-9_-]*)+$")
    message(FATAL_ERROR "wyvel_add_game: ID \"${G_ID}\" is not a reverse-DNS name such as org.example.MyGame")
  endif()
  # A desktop entry's list of categories: registered names and X- names take letters, digits, "-" and "_".
  # The entry's own ";"-separated form, or an empty item, would write an empty category.
  foreach(_wyvel_text IN LISTS G_CATEGORIES)
    if(_wyvel_text MATCHES ";")
      message(FATAL_ERROR "wyvel_add_game: CATEGORIES \"${_wyvel_text}\" holds a \";\": give each category "
        "as an argument of its own, such as CATEGORIES Game LogicGame")
    elseif(_wyvel_text STREQUAL "")
      message(FATAL_ERROR "wyvel_add_game: CATEGORIES holds an empty item: give each category "
        "as an argument of its own, such as CATEGORIES Game LogicGame")
    elseif(NOT _wyvel_text MATCHES "^[A-Za-z0-9_-]+$")
      message(FATAL_ERROR "wyvel_add_game: CATEGORIES \"${_wyvel_text}\" is not a desktop category such as ArcadeGame")
    endif()
  endforeach()
  if(NOT G_ICON)
    message(WARNING "wyvel_add_game: ${G_NAME} has no ICON: its menu entry gets no Icon=, no icon is "
      "installed for the desktop or its file type, and its window shows no icon of its own")
  endif()
  if(G_MIME_PARENT AND NOT G_MIME_PARENT MATCHES "^[a-z0-9][a-z0-9.+-]*/[A-Za-z0-9][A-Za-z0-9.+_-]*$")
    message(FATAL_ERROR "wyvel_add_game: MIME_PARENT \"${G_MIME_PARENT}\" is not a media type")
  endif()
  foreach(_wyvel_text IN LISTS G_SCREENSHOTS)
    if(NOT _wyvel_text MATCHES "^https?://[^ ]+$")
      message(FATAL_ERROR "wyvel_add_game: SCREENSHOTS \"${_wyvel_text}\" is not a web address")
    endif()
  endforeach()
  # The launcher adds the query itself; a fragment would swallow it.
  if(NOT "${G_EXIT_POLL_URL}" STREQUAL "" AND NOT G_EXIT_POLL_URL MATCHES "^https?://[^ #]+$")
    message(FATAL_ERROR "wyvel_add_game: EXIT_POLL_URL \"${G_EXIT_POLL_URL}\" is not a web address without a \"#\"")
  endif()
  # rpm reads a description line that begins with "#" as a comment, one that begins
  # with "%" as a section; the line breaks never put such a word first but in a paragraph's start.
  if(${packaged})
    foreach(_wyvel_text IN LISTS G_DESCRIPTION)
      if(_wyvel_text MATCHES "^[#%]")
        message(FATAL_ERROR "wyvel_add_game: DESCRIPTION \"${_wyvel_text}\" begins with \"#\" or \"%\", "
          "which an RPM's description cannot begin a line with")
      endif()
    endforeach()
  endif()
endmacro()

# The paragraphs of a list in lines under 80 columns, for a package's description; a word that
# begins with "#" or "%" stays on the line before (rpm would read it as a comment or a section).
function(_wyvel_wrap out between paragraphs)
  set(text "")
  # A ";" would split the list of words: a control character, refused in the text, stands for it.
  string(ASCII 1 semicolon)
  foreach(paragraph IN LISTS ${paragraphs})
    if(text)
      string(APPEND text "${between}")
    endif()
    string(REPLACE ";" "${semicolon}" paragraph "${paragraph}")
    string(REGEX MATCHALL "[^ ]+" words "${paragraph}")
    set(line "")
    foreach(word IN LISTS words)
      string(LENGTH "${line} ${word}" length)
      if(line AND length GREATER 78 AND NOT word MATCHES "^[#%]")
        string(APPEND text "${line}\n")
        set(line "${word}")
      elseif(line)
        string(APPEND line " ${word}")
      else()
        set(line "${word}")
      endif()
    endforeach()
    string(APPEND text "${line}")
  endforeach()
  string(REPLACE "${semicolon}" ";" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The version of the AppStream on this system, "" without one. AppStream 1.0 names
# a component's developer in <developer>, which 0.16 does not know, and calls the
# <developer_name> of 0.16 deprecated: the metainfo takes the form of the release it is made on.
function(_wyvel_appstream_version out)
  get_property(known GLOBAL PROPERTY WYVEL_APPSTREAM_VERSION SET)
  if(NOT known)
    find_program(WYVEL_APPSTREAMCLI appstreamcli)
    set(version "")
    if(WYVEL_APPSTREAMCLI)
      execute_process(COMMAND "${WYVEL_APPSTREAMCLI}" --version OUTPUT_VARIABLE said ERROR_QUIET)
      if(said MATCHES "([0-9]+[.][0-9]+([.][0-9]+)?)")
        set(version "${CMAKE_MATCH_1}")
      endif()
    endif()
    set_property(GLOBAL PROPERTY WYVEL_APPSTREAM_VERSION "${version}")
  endif()
  get_property(version GLOBAL PROPERTY WYVEL_APPSTREAM_VERSION)
  set(${out} "${version}" PARENT_SCOPE)
endfunction()

# What a game's tarball carries inside its bundle, by library name: those whose
# sonames differ between the releases a tarball is meant for (libplist is
# libplist-2.0.so.3 on Debian 12, libplist-2.0.so.4 on Debian 13). The launcher
# has no RUNPATH: it looks in the bundle's libraries folder for the libplist it
# loads (WYVEL_PLIST_SONAME) alone, so a tarball's packing refuses any other name.
if(NOT DEFINED WYVEL_TARBALL_LIBRARIES)
  set(WYVEL_TARBALL_LIBRARIES libplist-2.0)
endif()

# Values for the install script, in bracket arguments so nothing in them is read as CMake.
function(_wyvel_setting out name value)
  if(value MATCHES "]==]")
    message(FATAL_ERROR "wyvel_add_game: \"${value}\" cannot be passed to the install script")
  endif()
  set(${out} "${${out}}set(${name} [==[${value}]==])\n" PARENT_SCOPE)
endfunction()

# A real target to depend on, file and target level: the target behind an alias,
# the file of an imported one.
function(_wyvel_dependency out name)
  get_target_property(aliased ${name} ALIASED_TARGET)
  get_target_property(imported ${name} IMPORTED)
  if(aliased)
    set(${out} ${aliased} PARENT_SCOPE)
  elseif(imported)
    set(${out} "$<TARGET_FILE:${name}>" PARENT_SCOPE)
  else()
    set(${out} ${name} PARENT_SCOPE)
  endif()
endfunction()

# The first of the values given that is not empty, where the variable is.
macro(_wyvel_default var)
  foreach(_wyvel_candidate IN ITEMS ${ARGN})
    if(NOT ${var})
      set(${var} "${_wyvel_candidate}")
    endif()
  endforeach()
endmacro()

function(wyvel_add_game)
  cmake_parse_arguments(PARSE_ARGV 0 G "NO_PACKAGE"
    "NAME;ENGINE;ID;ICON;COMMENT;MIME_TYPE;MIME_COMMENT;MIME_PARENT;OUTPUT_DIRECTORY;COMPONENT;VERSION;SUMMARY;DEVELOPER;MAINTAINER;HOMEPAGE;LICENSE;LICENSE_FILE;PACKAGE_NAME;EXIT_POLL_URL"
    "CATEGORIES;MIME_GLOB;RESOURCES;DESCRIPTION;SCREENSHOTS;CONTENT_RATING;COPYRIGHT")
  if(G_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "wyvel_add_game: unknown arguments: ${G_UNPARSED_ARGUMENTS}")
  endif()
  foreach(required NAME ENGINE ID)
    if(NOT G_${required})
      message(FATAL_ERROR "wyvel_add_game: ${required} is required")
    endif()
  endforeach()

  if(NOT TARGET ${G_ENGINE})
    message(FATAL_ERROR "wyvel_add_game: ENGINE ${G_ENGINE} is not a target")
  endif()
  get_target_property(type ${G_ENGINE} TYPE)
  if(NOT type MATCHES "^(SHARED|MODULE)_LIBRARY$")
    message(FATAL_ERROR "wyvel_add_game: ENGINE ${G_ENGINE} must be a shared library (add_library(... SHARED ...))")
  endif()
  # The debug information names the engine's sources relative to the game's source
  # tree: a player's crash report says engine/game.cpp, not the builder's folders.
  _wyvel_dependency(engine_target ${G_ENGINE})
  if(TARGET ${engine_target})
    target_compile_options(${engine_target} PRIVATE "-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=")
  endif()
  if(NOT G_CATEGORIES)
    set(G_CATEGORIES Game)
  endif()
  if(NOT G_OUTPUT_DIRECTORY)
    set(G_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bundle")
  endif()
  if(NOT G_COMPONENT)
    set(G_COMPONENT game)
  endif()
  _wyvel_default(G_VERSION "${PROJECT_VERSION}" 1.0)
  if(NOT G_VERSION MATCHES "^[0-9]+([.][0-9]+)*$")
    message(FATAL_ERROR "wyvel_add_game: VERSION \"${G_VERSION}\" is not a version such as 1.2")
  endif()
  _wyvel_default(G_SUMMARY "${G_COMMENT}" "A game")
  # Not the summary again: package checks reject a description that repeats it.
  _wyvel_default(G_DESCRIPTION "${G_NAME}: ${G_SUMMARY}.")
  _wyvel_default(G_DEVELOPER "${G_NAME} developers")
  if(NOT G_PACKAGE_NAME)
    string(TOLOWER "${G_NAME}" G_PACKAGE_NAME)
    string(REGEX REPLACE "[^a-z0-9]+" "-" G_PACKAGE_NAME "${G_PACKAGE_NAME}")
    string(REGEX REPLACE "^-+|-+$" "" G_PACKAGE_NAME "${G_PACKAGE_NAME}")
  endif()
  if(NOT G_PACKAGE_NAME MATCHES "^[a-z0-9][a-z0-9.+-]+$")
    message(FATAL_ERROR "wyvel_add_game: PACKAGE_NAME \"${G_PACKAGE_NAME}\" is not a package name (lower-case letters, digits, . + -)")
  endif()
  # The first game of a project makes the packages, unless it says otherwise.
  get_property(packaged GLOBAL PROPERTY WYVEL_PACKAGED_GAME)
  set(package OFF)
  if(NOT G_NO_PACKAGE AND NOT packaged)
    set(package ON)
  endif()
  _wyvel_check_texts(${package})
  if(NOT DEFINED WYVEL_GAMES_DIR OR NOT DEFINED WYVEL_DATA_DIR OR NOT DEFINED WYVEL_PLIST_SONAME)
    message(FATAL_ERROR "wyvel_add_game: the kit's folders are unknown: use find_package(Wyvel)")
  endif()
  get_property(data GLOBAL PROPERTY WYVEL_PACKAGING_DIR)

  set(app "${G_OUTPUT_DIRECTORY}/${G_NAME}${WYVEL_BUNDLE_SUFFIX}")
  set(programs_dir "${WYVEL_BUNDLE_CONTENTS}/${WYVEL_BUNDLE_PROGRAMS}")
  set(resources_dir "${WYVEL_BUNDLE_CONTENTS}/${WYVEL_BUNDLE_RESOURCES}")
  set(engine_file "${resources_dir}/${WYVEL_BUNDLE_ENGINE}")
  set(target ${G_ENGINE}_bundle)
  set(work "${CMAKE_CURRENT_BINARY_DIR}/${target}")
  # The window icon, named in Info.plist; a name no resource of the game takes.
  set(bmp_name "${G_ID}.bmp")

  # Files inside the bundle, relative to <Name>.app, and where each comes from.
  set(files "${programs_dir}/${G_NAME}" "${programs_dir}/notice-dialog" "${programs_dir}/crash-names"
    "${engine_file}" "${WYVEL_BUNDLE_CONTENTS}/${WYVEL_BUNDLE_INFO_PLIST}")
  set(programs "${programs_dir}/${G_NAME}" "${programs_dir}/notice-dialog" "${programs_dir}/crash-names")
  set(copies
    COMMAND ${CMAKE_COMMAND} -E make_directory "${app}/${programs_dir}" "${app}/${resources_dir}"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "$<TARGET_FILE:Wyvel::launcher>" "${app}/${programs_dir}/${G_NAME}"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "$<TARGET_FILE:Wyvel::notice_dialog>" "${app}/${programs_dir}/notice-dialog"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "$<TARGET_FILE:Wyvel::crash_names>" "${app}/${programs_dir}/crash-names"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "$<TARGET_FILE:${G_ENGINE}>" "${app}/${engine_file}")
  _wyvel_dependency(launcher Wyvel::launcher)
  _wyvel_dependency(dialog Wyvel::notice_dialog)
  _wyvel_dependency(names Wyvel::crash_names)
  _wyvel_dependency(engine ${G_ENGINE})
  set(sources ${launcher} ${dialog} ${names} ${engine})
  foreach(resource IN LISTS G_RESOURCES)
    get_filename_component(resource "${resource}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    get_filename_component(base "${resource}" NAME)
    if(IS_DIRECTORY "${resource}")
      file(GLOB_RECURSE found CONFIGURE_DEPENDS RELATIVE "${resource}" "${resource}/*")
      list(SORT found)
      list(TRANSFORM found PREPEND "${base}/" OUTPUT_VARIABLE relative)
      list(TRANSFORM found PREPEND "${resource}/" OUTPUT_VARIABLE absolute)
    elseif(EXISTS "${resource}")
      set(relative "${base}")
      set(absolute "${resource}")
    else()
      message(FATAL_ERROR "wyvel_add_game: resource ${resource} does not exist")
    endif()
    foreach(rel abs IN ZIP_LISTS relative absolute)
      _wyvel_check_file_name(RESOURCES "${rel}" ${package})
      if(rel MATCHES "\"")
        message(FATAL_ERROR "wyvel_add_game: RESOURCES \"${rel}\" holds a '\"', which the build's commands cannot pass")
      endif()
      # CMake's file listing reads a backslash as a folder separator: the name it gives is no file.
      if(NOT EXISTS "${abs}")
        message(FATAL_ERROR "wyvel_add_game: RESOURCES holds a file whose name CMake cannot give (a backslash?), in ${resource}")
      endif()
      if(rel STREQUAL WYVEL_BUNDLE_ENGINE OR rel STREQUAL "uninstall.log" OR (G_ICON AND rel STREQUAL bmp_name))
        message(FATAL_ERROR "wyvel_add_game: the resource ${rel} would replace the bundle's own")
      endif()
      get_filename_component(dir "${app}/${resources_dir}/${rel}" DIRECTORY)
      list(APPEND files "${resources_dir}/${rel}")
      list(APPEND sources "${abs}")
      list(APPEND copies COMMAND ${CMAKE_COMMAND} -E make_directory "${dir}"
        COMMAND ${CMAKE_COMMAND} -E copy_if_different "${abs}" "${app}/${resources_dir}/${rel}")
    endforeach()
  endforeach()

  _wyvel_xml_escape(WYVEL_XML_NAME "${G_NAME}")
  _wyvel_xml_escape(WYVEL_XML_ID "${G_ID}")
  set(WYVEL_XML_VERSION "${G_VERSION}")
  set(WYVEL_XML_PLIST_ICON "")
  if(G_ICON)
    _wyvel_xml_escape(bmp_xml "${bmp_name}")
    set(WYVEL_XML_PLIST_ICON "\t<key>CFBundleIconFile</key>\n\t<string>${bmp_xml}</string>\n")
  endif()
  set(WYVEL_XML_PLIST_POLL "")
  if(G_EXIT_POLL_URL)
    _wyvel_xml_escape(poll_xml "${G_EXIT_POLL_URL}")
    set(WYVEL_XML_PLIST_POLL "\t<key>WyvelExitPollURL</key>\n\t<string>${poll_xml}</string>\n")
  endif()
  configure_file("${data}/Info.plist.in" "${work}/Info.plist" @ONLY)
  list(APPEND copies COMMAND ${CMAKE_COMMAND} -E copy_if_different "${work}/Info.plist" "${app}/${WYVEL_BUNDLE_CONTENTS}/${WYVEL_BUNDLE_INFO_PLIST}")
  list(APPEND sources "${work}/Info.plist")

  # Icon sizes are drawn from the SVG at build time, and the window icon beside them.
  set(pngs)
  set(sizes)
  if(G_ICON)
    get_filename_component(G_ICON "${G_ICON}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    find_program(WYVEL_RSVG_CONVERT rsvg-convert)
    find_program(WYVEL_MAGICK NAMES magick convert)
    foreach(size 16 24 32 48 64 128 256)
      set(png "${work}/icons/${size}x${size}/${G_ID}.png")
      if(WYVEL_RSVG_CONVERT)
        set(draw "${WYVEL_RSVG_CONVERT}" -w ${size} -h ${size} -o "${png}" "${G_ICON}")
      elseif(WYVEL_MAGICK)
        set(draw "${WYVEL_MAGICK}" -background none -density 384 "${G_ICON}" -resize ${size}x${size} "${png}")
      else()
        message(WARNING "wyvel_add_game: neither rsvg-convert nor ImageMagick found: ${G_NAME} installs its SVG icon only")
        break()
      endif()
      add_custom_command(OUTPUT "${png}"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${work}/icons/${size}x${size}"
        COMMAND ${draw}
        DEPENDS "${G_ICON}" VERBATIM)
      list(APPEND pngs "${png}")
      list(APPEND sizes ${size})
    endforeach()
    _wyvel_dependency(icon_tool Wyvel::icon_bmp)
    set(bmp "${work}/${bmp_name}")
    add_custom_command(OUTPUT "${bmp}"
      COMMAND "$<TARGET_FILE:Wyvel::icon_bmp>" "${G_ICON}" 48 "${bmp}"
      DEPENDS "${G_ICON}" ${icon_tool} VERBATIM)
    list(APPEND files "${resources_dir}/${bmp_name}")
    list(APPEND sources "${bmp}")
    list(APPEND copies COMMAND ${CMAKE_COMMAND} -E copy_if_different "${bmp}" "${app}/${resources_dir}/${bmp_name}")
  endif()

  # A glob makes a type of the game's own (a MIME package); a type alone is one
  # that exists already, which the game says it opens.
  set(mime_xml "")
  set(mime_type "${G_MIME_TYPE}")
  if(G_MIME_GLOB AND NOT mime_type)
    string(TOLOWER "application/x-${G_ID}" mime_type)
  endif()
  if(mime_type AND NOT mime_type MATCHES "^[a-z0-9][a-z0-9.+-]*/[A-Za-z0-9][A-Za-z0-9.+_-]*$")
    message(FATAL_ERROR "wyvel_add_game: MIME_TYPE \"${mime_type}\" is not a media type")
  endif()
  if(NOT G_MIME_GLOB AND (G_MIME_COMMENT OR G_MIME_PARENT))
    message(FATAL_ERROR "wyvel_add_game: MIME_COMMENT and MIME_PARENT describe a type of the game's own, which needs MIME_GLOB")
  endif()
  if(G_MIME_GLOB)
    if(NOT G_MIME_COMMENT)
      set(G_MIME_COMMENT "${G_NAME} document")
    endif()
    _wyvel_xml_escape(WYVEL_XML_MIME_TYPE "${mime_type}")
    _wyvel_xml_escape(WYVEL_XML_MIME_COMMENT "${G_MIME_COMMENT}")
    set(WYVEL_XML_MIME_BODY "")
    if(G_MIME_PARENT)
      _wyvel_xml_escape(parent "${G_MIME_PARENT}")
      string(APPEND WYVEL_XML_MIME_BODY "    <sub-class-of type=\"${parent}\"/>\n")
    endif()
    if(G_ICON)
      string(APPEND WYVEL_XML_MIME_BODY "    <icon name=\"${WYVEL_XML_ID}\"/>\n")
    endif()
    foreach(glob IN LISTS G_MIME_GLOB)
      _wyvel_xml_escape(glob "${glob}")
      # Above the default 50: the game's extension wins over another package's claim.
      string(APPEND WYVEL_XML_MIME_BODY "    <glob pattern=\"${glob}\" weight=\"80\"/>\n")
    endforeach()
    set(mime_xml "${work}/${G_ID}.xml")
    configure_file("${data}/mime.xml.in" "${mime_xml}" @ONLY)
  endif()

  # Assembled again only when one of its files changed.
  set(stamp "${work}/assembled")
  add_custom_command(OUTPUT "${stamp}" ${copies}
    COMMAND ${CMAKE_COMMAND} -E touch "${stamp}"
    DEPENDS ${sources}
    COMMENT "Assembling ${G_NAME}${WYVEL_BUNDLE_SUFFIX}" VERBATIM)
  add_custom_target(${target} ALL DEPENDS "${stamp}" ${pngs})

  # The software centres' description of the game.
  _wyvel_xml_escape(WYVEL_XML_SUMMARY "${G_SUMMARY}")
  set(WYVEL_XML_DESCRIPTION "")
  foreach(paragraph IN LISTS G_DESCRIPTION)
    _wyvel_xml_escape(paragraph "${paragraph}")
    string(APPEND WYVEL_XML_DESCRIPTION "    <p>${paragraph}</p>\n")
  endforeach()
  set(WYVEL_XML_METADATA_LICENSE FSFAP)
  set(WYVEL_XML_PROJECT_LICENSE "")
  if(G_LICENSE)
    _wyvel_xml_escape(license "${G_LICENSE}")
    set(WYVEL_XML_PROJECT_LICENSE "  <project_license>${license}</project_license>\n")
  endif()
  _wyvel_xml_escape(developer "${G_DEVELOPER}")
  _wyvel_appstream_version(appstream)
  if(appstream AND appstream VERSION_LESS 1.0)
    set(WYVEL_XML_DEVELOPER "  <developer_name>${developer}</developer_name>\n")
  else()
    # The developer's id is the game's without its last part (org.example of org.example.Game).
    string(REGEX REPLACE "[.][^.]+$" "" developer_id "${G_ID}")
    set(WYVEL_XML_DEVELOPER "  <developer id=\"${developer_id}\">\n    <name>${developer}</name>\n  </developer>\n")
  endif()
  set(WYVEL_XML_URL "")
  if(G_HOMEPAGE)
    _wyvel_xml_escape(url "${G_HOMEPAGE}")
    set(WYVEL_XML_URL "  <url type=\"homepage\">${url}</url>\n")
  endif()
  set(WYVEL_XML_SCREENSHOTS "")
  if(G_SCREENSHOTS)
    set(WYVEL_XML_SCREENSHOTS "  <screenshots>\n")
    set(kind " type=\"default\"")
    foreach(url IN LISTS G_SCREENSHOTS)
      _wyvel_xml_escape(url "${url}")
      string(APPEND WYVEL_XML_SCREENSHOTS "    <screenshot${kind}>\n      <image>${url}</image>\n    </screenshot>\n")
      set(kind "")
    endforeach()
    string(APPEND WYVEL_XML_SCREENSHOTS "  </screenshots>\n")
  endif()
  set(WYVEL_XML_CONTENT_RATING "/>")
  if(G_CONTENT_RATING)
    set(WYVEL_XML_CONTENT_RATING ">\n")
    foreach(rating IN LISTS G_CONTENT_RATING)
      if(NOT rating MATCHES "^([a-z-]+)=(none|mild|moderate|intense)$")
        message(FATAL_ERROR "wyvel_add_game: CONTENT_RATING \"${rating}\" is not <attribute>=<none|mild|moderate|intense>")
      endif()
      string(APPEND WYVEL_XML_CONTENT_RATING
        "    <content_attribute id=\"${CMAKE_MATCH_1}\">${CMAKE_MATCH_2}</content_attribute>\n")
    endforeach()
    string(APPEND WYVEL_XML_CONTENT_RATING "  </content_rating>")
  endif()
  set(WYVEL_XML_PROVIDES "")
  if(mime_type)
    set(WYVEL_XML_PROVIDES "  <provides>\n    <mediatype>${mime_type}</mediatype>\n  </provides>\n")
  endif()
  # The release's date: the reproducible build's when it names one.
  string(TIMESTAMP WYVEL_XML_DATE "%Y-%m-%d" UTC)
  set(metainfo "${work}/${G_ID}.metainfo.xml")
  configure_file("${data}/metainfo.xml.in" "${metainfo}" @ONLY)

  # The desktop entry's fields; its Exec line waits for the install prefix.
  _wyvel_desktop_escape(name "${G_NAME}")
  set(comment "")
  if(G_COMMENT)
    _wyvel_desktop_escape(comment "${G_COMMENT}")
    set(comment "Comment=${comment}\n")
  endif()
  set(icon "")
  if(G_ICON)
    set(icon "Icon=${G_ID}\n")
  endif()
  set(mime_line "")
  if(mime_type)
    set(mime_line "MimeType=${mime_type};\n")
  endif()
  list(JOIN G_CATEGORIES ";" categories)

  set(script "# Written by wyvel_add_game for ${G_NAME}.\n")
  _wyvel_setting(script WYVEL_GAMES_DIR "${WYVEL_GAMES_DIR}")
  foreach(layout IN ITEMS SUFFIX CONTENTS PROGRAMS RESOURCES LIBRARIES ENGINE)
    _wyvel_setting(script WYVEL_BUNDLE_${layout} "${WYVEL_BUNDLE_${layout}}")
  endforeach()
  _wyvel_setting(script WYVEL_PATH_MAX "${WYVEL_PATH_MAX}")
  _wyvel_setting(script WYVEL_LIST_FIELD_MAX "${WYVEL_LIST_FIELD_MAX}")
  _wyvel_setting(script WYVEL_PLIST_SONAME "${WYVEL_PLIST_SONAME}")
  _wyvel_setting(script WYVEL_PLIST_LIBRARY "${WYVEL_PLIST_LIBRARY}")
  _wyvel_setting(script WYVEL_DATA_DIR "${WYVEL_DATA_DIR}")
  _wyvel_setting(script WYVEL_GAME_NAME "${G_NAME}")
  _wyvel_setting(script WYVEL_GAME_ID "${G_ID}")
  _wyvel_setting(script WYVEL_GAME_BUILT "${app}")
  _wyvel_setting(script WYVEL_GAME_FILES "${files}")
  _wyvel_setting(script WYVEL_GAME_PROGRAMS "${programs}")
  _wyvel_setting(script WYVEL_GAME_ICON "${G_ICON}")
  _wyvel_setting(script WYVEL_GAME_ICON_DIR "${work}/icons")
  _wyvel_setting(script WYVEL_GAME_ICON_SIZES "${sizes}")
  _wyvel_setting(script WYVEL_GAME_MIME_XML "${mime_xml}")
  _wyvel_setting(script WYVEL_GAME_METAINFO "${metainfo}")
  _wyvel_setting(script WYVEL_DESKTOP_TEMPLATE "${data}/game.desktop.in")
  _wyvel_setting(script WYVEL_DESKTOP_NAME "${name}")
  _wyvel_setting(script WYVEL_DESKTOP_COMMENT "${comment}")
  _wyvel_setting(script WYVEL_DESKTOP_ICON "${icon}")
  _wyvel_setting(script WYVEL_DESKTOP_CATEGORIES "${categories};")
  _wyvel_setting(script WYVEL_DESKTOP_MIME "${mime_line}")
  # Entry id, icon and window class are one name, so docks match the window to its entry.
  _wyvel_setting(script WYVEL_DESKTOP_CLASS "${G_ID}")
  set(include_script "include([==[${data}/install_game.cmake]==])\n")
  file(WRITE "${work}/install.cmake" "${script}${include_script}")
  install(SCRIPT "${work}/install.cmake" COMPONENT ${G_COMPONENT})

  if(NOT package)
    return()
  endif()
  set_property(GLOBAL PROPERTY WYVEL_PACKAGED_GAME "${G_NAME}")
  _wyvel_package()
endfunction()

# The .deb's dependency on the libplist the launcher loads, which dpkg-shlibdeps cannot
# read from the binaries: the package that holds the file of that soname the kit was
# built with, as its shlibs file asks for it ("libplist3 (>= 2.2.0)"), else by its name;
# "" when no installed package holds it.
function(_wyvel_plist_dependency out)
  set(${out} "" PARENT_SCOPE)
  find_program(WYVEL_DPKG_QUERY dpkg-query)
  if(NOT WYVEL_DPKG_QUERY)
    return()
  endif()
  execute_process(COMMAND "${WYVEL_DPKG_QUERY}" -S "${WYVEL_PLIST_LIBRARY}"
    OUTPUT_VARIABLE owners RESULT_VARIABLE failed ERROR_QUIET)
  # "<package>[:<arch>]: <path>" lines, after any "diversion by" line.
  if(failed OR NOT "\n${owners}" MATCHES "\n([a-z0-9][a-z0-9.+-]*)(:[a-z0-9-]+)?: ")
    return()
  endif()
  set(package "${CMAKE_MATCH_1}")
  set(instance "${CMAKE_MATCH_1}${CMAKE_MATCH_2}")
  set(dependency "${package}")
  execute_process(COMMAND "${WYVEL_DPKG_QUERY}" --control-show "${instance}" shlibs
    OUTPUT_VARIABLE shlibs ERROR_QUIET)
  # A shlibs line: "<library> <soname version> <dependency>", libplist-2.0.so.3 being "libplist-2.0 3".
  if(WYVEL_PLIST_SONAME MATCHES "^(.+)[.]so[.](.+)$")
    set(line "${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${package}")
    string(REPLACE "." "[.]" line "${line}")
    string(REPLACE "+" "[+]" line "${line}")
    if("\n${shlibs}" MATCHES "\n${line}( [^\n]*)?")
      string(REGEX REPLACE "^\n[^ ]+ [^ ]+ " "" dependency "${CMAKE_MATCH_0}")
    endif()
  endif()
  set(${out} "${dependency}" PARENT_SCOPE)
endfunction()

# The licence of a DEP-5 copyright file: Debian's short name and the lines after
# it, the pointer to /usr/share/common-licenses for a licence Debian ships there
# (whose full text a distribution refuses in the file), else the given text.
function(_wyvel_copyright_license out spdx text_file)
  set(name "${spdx}")
  set(common "")
  if(spdx MATCHES "^(GPL|LGPL|GFDL)-([0-9]+)[.]([0-9]+)(-only|-or-later|[+])?$")
    # GPL-2.0-or-later is GPL-2+, LGPL-2.1-only LGPL-2.1, GFDL-1.3-only GFDL-1.3.
    set(common "${CMAKE_MATCH_1}-${CMAKE_MATCH_2}")
    if(NOT CMAKE_MATCH_3 STREQUAL "0" OR CMAKE_MATCH_1 STREQUAL "GFDL")
      string(APPEND common ".${CMAKE_MATCH_3}")
    endif()
    set(name "${common}")
    if(CMAKE_MATCH_4 STREQUAL "-or-later" OR CMAKE_MATCH_4 STREQUAL "+")
      string(APPEND name "+")
    endif()
  elseif(spdx MATCHES "^(Apache-2[.]0|MPL-1[.]1|MPL-2[.]0|CC0-1[.]0)$")
    set(common "${spdx}")
  elseif(spdx MATCHES "^Artistic-1[.]0(-Perl)?$")
    set(common Artistic)
    set(name Artistic)
  endif()
  set(lines "")
  if(common)
    set(lines "\n On Debian systems, the complete text of this licence can be found in\n \"/usr/share/common-licenses/${common}\".")
  elseif(text_file)
    file(READ "${text_file}" text)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(ASCII 1 2 3 4 5 6 7 8 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 127 controls)
    if(text MATCHES "[${controls}]")
      message(FATAL_ERROR "wyvel_add_game: LICENSE_FILE ${text_file} holds a control character other than a tab")
    endif()
    string(REGEX REPLACE "[ \t]+\n" "\n" text "${text}")
    string(REGEX REPLACE "^\n+" "" text "${text}")
    string(REGEX REPLACE "[ \t\n]+$" "" text "${text}")
    if(text STREQUAL "")
      message(FATAL_ERROR "wyvel_add_game: LICENSE_FILE ${text_file} is empty")
    endif()
    # Each line of the text is a continuation line, an empty one a lone ".".
    string(REPLACE "\n\n" "\n.\n" text "${text}")
    string(REPLACE "\n\n" "\n.\n" text "${text}")
    string(REPLACE "\n" "\n " text "${text}")
    set(lines "\n ${text}")
  endif()
  set(${out} "${name}${lines}" PARENT_SCOPE)
endfunction()

# The package's own install (component <COMPONENT>-package, left out of a plain
# install) and CPack's settings; called from wyvel_add_game with its G_ values.
macro(_wyvel_package)
  # A package names who answers for it; no address is made up for it.
  if(NOT G_MAINTAINER)
    message(FATAL_ERROR "wyvel_add_game: ${G_NAME} is packaged and needs MAINTAINER \"<name> <<mail>>\", "
      "who answers for its packages; or give NO_PACKAGE")
  endif()
  if(NOT G_MAINTAINER MATCHES "^[^<>]*[^<> ] <[^<>@ ]+@[^<>@ ]+>$")
    message(FATAL_ERROR "wyvel_add_game: MAINTAINER \"${G_MAINTAINER}\" is not \"<name> <<mail>>\"")
  endif()
  if(G_LICENSE_FILE)
    get_filename_component(G_LICENSE_FILE "${G_LICENSE_FILE}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    if(NOT G_LICENSE OR NOT EXISTS "${G_LICENSE_FILE}" OR IS_DIRECTORY "${G_LICENSE_FILE}")
      message(FATAL_ERROR "wyvel_add_game: LICENSE_FILE needs LICENSE (its licence's SPDX id, LicenseRef-<name> "
        "for one of your own) and a file: ${G_LICENSE_FILE}")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${G_LICENSE_FILE}")
  endif()
  # What Debian asks of every package: its copyright and changelog (gzip -9n).
  string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
  set(license "${G_LICENSE}")
  if(NOT license)
    set(license "all-rights-reserved")
  endif()
  _wyvel_copyright_license(license "${license}" "${G_LICENSE_FILE}")
  # Without COPYRIGHT, the year of the build: a notice without a year is none.
  string(TIMESTAMP year "%Y" UTC)
  set(holders "${G_COPYRIGHT}")
  _wyvel_default(holders "${year} ${G_DEVELOPER}")
  list(JOIN holders "\n " holders)
  set(source "")
  if(G_HOMEPAGE)
    set(source "Source: ${G_HOMEPAGE}\n")
  endif()
  file(WRITE "${work}/package/copyright"
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
    "Upstream-Name: ${G_NAME}\n${source}\nFiles: *\nCopyright: ${holders}\nLicense: ${license}\n")
  file(WRITE "${work}/package/changelog"
    "${G_PACKAGE_NAME} (${G_VERSION}) unstable; urgency=medium\n\n"
    "  * Release ${G_VERSION} of ${G_NAME}.\n\n -- ${G_MAINTAINER}  ${date}\n")
  find_program(WYVEL_GZIP gzip)
  set(docs "${work}/package/copyright")
  if(WYVEL_GZIP)
    execute_process(COMMAND "${WYVEL_GZIP}" -9nf "${work}/package/changelog" RESULT_VARIABLE zipped)
    if(zipped EQUAL 0)
      list(APPEND docs "${work}/package/changelog.gz")
    endif()
  endif()
  set(package_script "${script}")
  _wyvel_setting(package_script WYVEL_GAME_PACKAGE ON)
  _wyvel_setting(package_script WYVEL_PACKAGE_NAME "${G_PACKAGE_NAME}")
  _wyvel_setting(package_script WYVEL_PACKAGE_DOCS "${docs}")
  _wyvel_setting(package_script WYVEL_GAME_STRIP "${CMAKE_STRIP}")
  _wyvel_setting(package_script WYVEL_GAME_OBJCOPY "${CMAKE_OBJCOPY}")
  _wyvel_setting(package_script WYVEL_GAME_READELF "${CMAKE_READELF}")
  file(WRITE "${work}/install-package.cmake" "${package_script}${include_script}")
  install(SCRIPT "${work}/install-package.cmake" COMPONENT ${G_COMPONENT}-package EXCLUDE_FROM_ALL)
  # The .deb's binaries keep their debug information for CPack, which moves it
  # into the -dbgsym package, by build id (/usr/lib/debug/.build-id/), and strips them.
  set(deb_script "${package_script}")
  _wyvel_setting(deb_script WYVEL_GAME_DEBUG deb)
  # The programs stay in the bundle under /usr/lib: its layout is how the launcher
  # finds its Info.plist and engine (Contents/MacOS/../), and its two helper programs.
  file(WRITE "${work}/package/lintian-overrides"
    "# ${G_NAME} is a bundle: its launcher finds its Info.plist and engine beside itself\n"
    "# (Contents/MacOS/../) and starts its helper programs from its own folder.\n"
    "executable-in-usr-lib [usr/${WYVEL_GAMES_DIR}/${G_NAME}${WYVEL_BUNDLE_SUFFIX}/${programs_dir}/*]\n"
    "# The uninstaller's question keeps its documented wording, spelling and all.\n"
    "spelling-error-in-binary succesfully successfully *\n")
  _wyvel_setting(deb_script WYVEL_PACKAGE_LINTIAN_OVERRIDES "${work}/package/lintian-overrides")
  file(WRITE "${work}/install-deb.cmake" "${deb_script}${include_script}")
  install(SCRIPT "${work}/install-deb.cmake" COMPONENT ${G_COMPONENT}-deb EXCLUDE_FROM_ALL)
  set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
  # The tarball's go beside the engine, by build id: Contents/Resources/.debug/.build-id/.
  _wyvel_setting(package_script WYVEL_GAME_DEBUG bundle)
  # The tarball runs on other releases too: it carries the libplist whose soname
  # differs between them, which its launcher loads from the bundle first.
  _wyvel_setting(package_script WYVEL_GAME_TARBALL ON)
  _wyvel_setting(package_script WYVEL_GAME_BUNDLED_LIBRARIES "${WYVEL_TARBALL_LIBRARIES}")
  file(WRITE "${work}/install-tarball.cmake" "${package_script}${include_script}")
  install(SCRIPT "${work}/install-tarball.cmake" COMPONENT ${G_COMPONENT}-tarball EXCLUDE_FROM_ALL)

  set(CPACK_PACKAGE_NAME "${G_PACKAGE_NAME}")
  set(CPACK_PACKAGE_VERSION "${G_VERSION}")
  set(CPACK_PACKAGE_VENDOR "${G_DEVELOPER}")
  set(CPACK_PACKAGE_CONTACT "${G_MAINTAINER}")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${G_SUMMARY}")
  # Description lines stay under 80 columns; paragraphs apart.
  _wyvel_wrap(CPACK_PACKAGE_DESCRIPTION "\n.\n" G_DESCRIPTION)
  # What reaches the RPM .spec file, with its "%" escaped: CPack's own variables hold the
  # plain texts for the other packages, and its RPM generator reads no CPACK_PACKAGE_DESCRIPTION.
  _wyvel_wrap(description "\n\n" G_DESCRIPTION)
  _wyvel_rpm_escape(CPACK_RPM_PACKAGE_DESCRIPTION "${description}")
  _wyvel_rpm_escape(CPACK_RPM_PACKAGE_SUMMARY "${G_SUMMARY}")
  _wyvel_rpm_escape(CPACK_RPM_PACKAGE_VENDOR "${G_DEVELOPER}")
  if(G_HOMEPAGE)
    set(CPACK_PACKAGE_HOMEPAGE_URL "${G_HOMEPAGE}")
    _wyvel_rpm_escape(CPACK_RPM_PACKAGE_URL "${G_HOMEPAGE}")
  endif()
  # Only the game's package component, staged as installed under /usr.
  set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${G_PACKAGE_NAME};${G_COMPONENT}-package;/")
  set(CPACK_SET_DESTDIR ON)
  set(CPACK_INSTALL_PREFIX /usr)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_GENERATOR TGZ)
  find_program(WYVEL_DPKG_DEB dpkg-deb)
  find_program(WYVEL_DPKG_SHLIBDEPS dpkg-shlibdeps)
  find_program(WYVEL_FILE file)
  if(WYVEL_DPKG_DEB AND WYVEL_DPKG_SHLIBDEPS AND WYVEL_FILE)
    list(APPEND CPACK_GENERATOR DEB)
  elseif(WYVEL_DPKG_DEB)
    message(STATUS "${G_NAME}: no .deb, which needs dpkg-shlibdeps (package dpkg-dev) and file to name its dependencies")
  endif()
  find_program(WYVEL_RPMBUILD rpmbuild)
  if(WYVEL_RPMBUILD)
    list(APPEND CPACK_GENERATOR RPM)
  endif()
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION games)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  # The libraries the bundle's programs load, as the release the packages are made
  # on names them: dpkg-shlibdeps and rpm read them from the binaries. What the game's
  # engine loads on top by itself (dlopen), set by the game before wyvel_add_game(), is added.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The launcher loads libplist at its first use: no binary names it, so it is added
  # to what the game names, by the package and soname the kit was built with.
  set(plist_dependency "")
  if(WYVEL_DPKG_DEB)
    _wyvel_plist_dependency(plist_dependency)
  endif()
  foreach(added IN ITEMS plist_dependency)
    if(CPACK_DEBIAN_PACKAGE_DEPENDS AND ${added})
      set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CPACK_DEBIAN_PACKAGE_DEPENDS}, ${${added}}")
    elseif(${added})
      set(CPACK_DEBIAN_PACKAGE_DEPENDS "${${added}}")
    endif()
  endforeach()
  set(plist_requirement "${WYVEL_PLIST_SONAME}()")
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    string(APPEND plist_requirement "(64bit)")
  endif()
  if(CPACK_RPM_PACKAGE_REQUIRES)
    set(CPACK_RPM_PACKAGE_REQUIRES "${CPACK_RPM_PACKAGE_REQUIRES}, ${plist_requirement}")
  else()
    set(CPACK_RPM_PACKAGE_REQUIRES "${plist_requirement}")
  endif()
  set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
  set(CPACK_RPM_PACKAGE_GROUP "Amusements/Games")
  if(G_LICENSE)
    _wyvel_rpm_escape(CPACK_RPM_PACKAGE_LICENSE "${G_LICENSE}")
  endif()
  set(CPACK_RPM_PACKAGE_AUTOREQ yes)
  # The engine's soname is no library other packages may ask for.
  set(CPACK_RPM_PACKAGE_AUTOPROV no)
  set(CPACK_PACKAGE_RELOCATABLE OFF)
  # No /usr/lib/.build-id links, which two games' packages would both claim.
  set(CPACK_RPM_SPEC_MORE_DEFINE "%define _build_id_links none")
  # Shared folders the package puts files in but does not own: the system's. The
  # games' folder it owns with every other game's package, so the last one's
  # removal takes it away.
  set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION "")
  foreach(folder applications icons icons/hicolor icons/hicolor/scalable icons/hicolor/scalable/apps
      mime mime/packages metainfo)
    list(APPEND CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION /usr/${WYVEL_DATA_DIR}/${folder})
  endforeach()
  foreach(size IN LISTS sizes)
    list(APPEND CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
      /usr/${WYVEL_DATA_DIR}/icons/hicolor/${size}x${size} /usr/${WYVEL_DATA_DIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  # Read by cpack for each generator: the tarball's own component, and no .deb without its Depends.
  set(unknown_plist_package "")
  if(NOT plist_dependency)
    string(CONCAT unknown_plist_package "  message(FATAL_ERROR [==[A .deb depends on the package of the libplist its launcher "
      "loads (${WYVEL_PLIST_SONAME}): no installed package holds ${WYVEL_PLIST_LIBRARY}]==])\n")
  endif()
  set(options "${work}/cpack-options.cmake")
  file(WRITE "${options}"
    "if(CPACK_GENERATOR STREQUAL \"DEB\")\n"
    "  set(CPACK_INSTALL_CMAKE_PROJECTS [==[${CMAKE_BINARY_DIR};${G_PACKAGE_NAME};${G_COMPONENT}-deb;/]==])\n"
    "  find_program(WYVEL_DPKG_SHLIBDEPS dpkg-shlibdeps)\n"
    "  find_program(WYVEL_FILE file)\n"
    "  if(NOT WYVEL_DPKG_SHLIBDEPS OR NOT WYVEL_FILE)\n"
    "    message(FATAL_ERROR \"A .deb needs dpkg-shlibdeps (package dpkg-dev) and file to name the libraries it depends on\")\n"
    "  endif()\n"
    "${unknown_plist_package}"
    "elseif(NOT CPACK_GENERATOR STREQUAL \"RPM\")\n"
    "  set(CPACK_INSTALL_CMAKE_PROJECTS [==[${CMAKE_BINARY_DIR};${G_PACKAGE_NAME};${G_COMPONENT}-tarball;/]==])\n"
    "endif()\n")
  if(CPACK_PROJECT_CONFIG_FILE)
    file(APPEND "${options}" "include([==[${CPACK_PROJECT_CONFIG_FILE}]==])\n")
  endif()
  set(CPACK_PROJECT_CONFIG_FILE "${options}")
  include(CPack)
endmacro()
