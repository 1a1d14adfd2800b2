# wyvel_add_game(): turns an engine library into a game: the runnable bundle in
# the build tree and the rules that install it for the desktop.
#
#   wyvel_add_game(NAME "<Name>" ENGINE <shared library target> ID <reverse-DNS id>
#                  [ICON <svg>] [COMMENT <text>] [CATEGORIES <category>...]
#                  [MIME_GLOB <glob>... [MIME_TYPE <type>] [MIME_COMMENT <text>]
#                   [MIME_PARENT <type>]]
#                  [RESOURCES <file or folder>...] [OUTPUT_DIRECTORY <dir>]
#                  [COMPONENT <install component>])
#
# Builds <OUTPUT_DIRECTORY>/<Name>.app (default <build>/bundle) with target
# <ENGINE>_bundle. Installs the bundle to <prefix>/lib/ondavari/<Name>.app, the
# desktop entry <ID>.desktop, the icon, the file type, and the bundle's
# uninstall.log listing all of it.
include_guard(GLOBAL)

# An installed kit keeps its templates beside this file; the source tree in packaging/.
if(EXISTS "${CMAKE_CURRENT_LIST_DIR}/install_game.cmake")
  set_property(GLOBAL PROPERTY WYVEL_PACKAGING_DIR "${CMAKE_CURRENT_LIST_DIR}")
else()
  get_filename_component(_wyvel_dir "${CMAKE_CURRENT_LIST_DIR}/../packaging" ABSOLUTE)
  set_property(GLOBAL PROPERTY WYVEL_PACKAGING_DIR "${_wyvel_dir}")
  unset(_wyvel_dir)
endif()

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

function(_wyvel_check_text what text)
  string(ASCII 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 127
    controls)
  if(text MATCHES "[${controls}]")
    message(FATAL_ERROR "wyvel_add_game: ${what} \"${text}\" holds a control character")
  endif()
endfunction()

# Values for the install script, in bracket arguments so nothing in them is read as CMake.
function(_wyvel_setting out name value)
  if(value MATCHES "]==]")
    message(FATAL_ERROR "wyvel_add_game: \"${value}\" cannot be passed to the install script")
  endif()
  set(${out} "${${out}}set(${name} [==[${value}]==])\n" PARENT_SCOPE)
endfunction()

function(wyvel_add_game)
  cmake_parse_arguments(PARSE_ARGV 0 G ""
    "NAME;ENGINE;ID;ICON;COMMENT;MIME_TYPE;MIME_COMMENT;MIME_PARENT;OUTPUT_DIRECTORY;COMPONENT"
    "CATEGORIES;MIME_GLOB;RESOURCES")
  if(G_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "wyvel_add_game: unknown arguments: ${G_UNPARSED_ARGUMENTS}")
  endif()
  foreach(required NAME ENGINE ID)
    if(NOT G_${required})
      message(FATAL_ERROR "wyvel_add_game: ${required} is required")
    endif()
  endforeach()

  # The name is the executable's and the bundle's file name.
  _wyvel_check_text(NAME "${G_NAME}")
  if(G_NAME MATCHES "[/;]" OR G_NAME MATCHES "^[.]" OR G_NAME STREQUAL "notice-dialog")
    message(FATAL_ERROR "wyvel_add_game: NAME \"${G_NAME}\" cannot be a file name")
  endif()
  if(NOT G_ID MATCHES "^[A-Za-z_][A-Za-z0-9_-]*([.][A-Za-z_][A-Za-z0-9_-]*)+$")
    message(FATAL_ERROR "wyvel_add_game: ID \"${G_ID}\" is not a reverse-DNS name such as org.example.MyGame")
  endif()
  if(NOT TARGET ${G_ENGINE})
    message(FATAL_ERROR "wyvel_add_game: ENGINE ${G_ENGINE} is not a target")
  endif()
  get_target_property(type ${G_ENGINE} TYPE)
  if(NOT type MATCHES "^(SHARED|MODULE)_LIBRARY$")
    message(FATAL_ERROR "wyvel_add_game: ENGINE ${G_ENGINE} must be a shared library (add_library(... SHARED ...))")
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
  get_property(data GLOBAL PROPERTY WYVEL_PACKAGING_DIR)

  set(app "${G_OUTPUT_DIRECTORY}/${G_NAME}.app")
  set(target ${G_ENGINE}_bundle)
  set(work "${CMAKE_CURRENT_BINARY_DIR}/${target}")

  # Files inside the bundle, relative to <Name>.app, and where each comes from.
  set(files "Contents/MacOS/${G_NAME}" "Contents/MacOS/notice-dialog"
    "Contents/Resources/wyvelc.dylib" "Contents/Info.plist")
  set(programs ${files})
  list(REMOVE_ITEM programs "Contents/Info.plist")
  set(copies
    COMMAND ${CMAKE_COMMAND} -E make_directory "${app}/Contents/MacOS" "${app}/Contents/Resources"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "$<TARGET_FILE:Wyvel::launcher>" "${app}/Contents/MacOS/${G_NAME}"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "$<TARGET_FILE:Wyvel::notice_dialog>" "${app}/Contents/MacOS/notice-dialog"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "$<TARGET_FILE:${G_ENGINE}>" "${app}/Contents/Resources/wyvelc.dylib")
  set(sources)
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
      _wyvel_check_text("resource" "${rel}")
      if(rel MATCHES ";")
        message(FATAL_ERROR "wyvel_add_game: the resource name ${rel} holds a \";\"")
      endif()
      if(rel STREQUAL "wyvelc.dylib" OR rel STREQUAL "uninstall.log" OR rel STREQUAL "${G_ID}.bmp")
        message(FATAL_ERROR "wyvel_add_game: the resource ${rel} would replace the bundle's own")
      endif()
      get_filename_component(dir "${app}/Contents/Resources/${rel}" DIRECTORY)
      list(APPEND files "Contents/Resources/${rel}")
      list(APPEND sources "${abs}")
      list(APPEND copies COMMAND ${CMAKE_COMMAND} -E make_directory "${dir}"
        COMMAND ${CMAKE_COMMAND} -E copy_if_different "${abs}" "${app}/Contents/Resources/${rel}")
    endforeach()
  endforeach()


  # Icon sizes are drawn from the SVG at build time.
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
  endif()

  # The window icon: a BMP, which SDL 1.2 loads itself, keyed on magenta where the
  # SVG is transparent (SDL 1.2 reads no alpha from a BMP); Info.plist names it.
  set(WYVEL_XML_ICON "")
  if(G_ICON AND WYVEL_MAGICK AND pngs)
    set(bmp "${work}/${G_ID}.bmp")
    add_custom_command(OUTPUT "${bmp}"
      COMMAND "${WYVEL_MAGICK}" "${work}/icons/48x48/${G_ID}.png" -channel A -threshold 50% +channel
        -background "#FF00FF" -flatten "BMP3:${bmp}"
      DEPENDS "${work}/icons/48x48/${G_ID}.png" VERBATIM)
    list(APPEND pngs "${bmp}")
    list(APPEND files "Contents/Resources/${G_ID}.bmp")
    list(APPEND copies COMMAND ${CMAKE_COMMAND} -E copy_if_different "${bmp}" "${app}/Contents/Resources/${G_ID}.bmp")
    _wyvel_xml_escape(icon_name "${G_ID}.bmp")
    set(WYVEL_XML_ICON "\t<key>CFBundleIconFile</key>\n\t<string>${icon_name}</string>\n")
  elseif(G_ICON)
    message(WARNING "wyvel_add_game: ImageMagick not found: ${G_NAME}'s window has no icon of its own")
  endif()

  _wyvel_xml_escape(WYVEL_XML_NAME "${G_NAME}")
  _wyvel_xml_escape(WYVEL_XML_ID "${G_ID}")
  configure_file("${data}/Info.plist.in" "${work}/Info.plist" @ONLY)
  list(APPEND copies COMMAND ${CMAKE_COMMAND} -E copy_if_different "${work}/Info.plist" "${app}/Contents/Info.plist")

  set(mime_xml "")
  set(mime_type "")
  if(G_MIME_GLOB)
    set(mime_type "${G_MIME_TYPE}")
    if(NOT mime_type)
      string(TOLOWER "application/x-${G_ID}" mime_type)
    endif()
    if(NOT mime_type MATCHES "^[a-z0-9][a-z0-9.+-]*/[A-Za-z0-9][A-Za-z0-9.+_-]*$")
      message(FATAL_ERROR "wyvel_add_game: MIME_TYPE \"${mime_type}\" is not a media type")
    endif()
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
      _wyvel_check_text("MIME_GLOB" "${glob}")
      _wyvel_xml_escape(glob "${glob}")
      string(APPEND WYVEL_XML_MIME_BODY "    <glob pattern=\"${glob}\"/>\n")
    endforeach()
    set(mime_xml "${work}/${G_ID}.xml")
    configure_file("${data}/mime.xml.in" "${mime_xml}" @ONLY)
  endif()

  add_custom_target(${target} ALL ${copies}
    DEPENDS ${pngs} ${sources}
    COMMENT "Assembling ${G_NAME}.app" VERBATIM)

  # The desktop entry's fields; its Exec line waits for the install prefix.
  _wyvel_check_text(COMMENT "${G_COMMENT}")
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
  _wyvel_setting(script WYVEL_GAME_NAME "${G_NAME}")
  _wyvel_setting(script WYVEL_GAME_ID "${G_ID}")
  _wyvel_setting(script WYVEL_GAME_BUILT "${app}")
  _wyvel_setting(script WYVEL_GAME_FILES "${files}")
  _wyvel_setting(script WYVEL_GAME_PROGRAMS "${programs}")
  _wyvel_setting(script WYVEL_GAME_ICON "${G_ICON}")
  _wyvel_setting(script WYVEL_GAME_ICON_DIR "${work}/icons")
  _wyvel_setting(script WYVEL_GAME_ICON_SIZES "${sizes}")
  _wyvel_setting(script WYVEL_GAME_MIME_XML "${mime_xml}")
  _wyvel_setting(script WYVEL_DESKTOP_TEMPLATE "${data}/game.desktop.in")
  _wyvel_setting(script WYVEL_DESKTOP_NAME "${name}")
  _wyvel_setting(script WYVEL_DESKTOP_COMMENT "${comment}")
  _wyvel_setting(script WYVEL_DESKTOP_ICON "${icon}")
  _wyvel_setting(script WYVEL_DESKTOP_CATEGORIES "${categories};")
  _wyvel_setting(script WYVEL_DESKTOP_MIME "${mime_line}")
  string(APPEND script "include([==[${data}/install_game.cmake]==])\n")
  file(WRITE "${work}/install.cmake" "${script}")
  install(SCRIPT "${work}/install.cmake" COMPONENT ${G_COMPONENT})
endfunction()
