# Installing (GNUInstallDirs) and packaging (CPack).
#
# On Linux: clipstock and clipstock-scan, the desktop entry, the icon in the hicolor theme at
# the usual sizes, the AppStream metainfo with the screenshot, and the two man pages; cpack -G DEB
# makes the Debian package. For Windows (cross-built): cpack -G ZIP makes a zip with
# Clipstock.exe, its read-me and LICENSE.txt (the licence, then the terms of the runtime
# libraries the static program carries). On Linux the licence goes where Debian keeps it, with
# the changelog.

set(CPACK_PACKAGE_NAME clipstock)
set(CPACK_PACKAGE_VENDOR "Clipstock")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "lists the Chinese A-share stocks named in copied text")
# The project has no mail address of its own: none is invented (ui/linux/lintian-overrides).
set(CPACK_PACKAGE_CONTACT "The Clipstock developers <>")
set(CPACK_STRIP_FILES ON)

# The licence (LICENSE): its copyright line, and its terms after it.
file(READ "${PROJECT_SOURCE_DIR}/LICENSE" CLIPSTOCK_LICENCE)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" _ "${CLIPSTOCK_LICENCE}")
set(CLIPSTOCK_COPYRIGHT "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^.*Copyright \\(c\\) [^\n]+\n\n" "" _licence_terms "${CLIPSTOCK_LICENCE}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/LICENSE")

if(WIN32)
  if(TARGET clipstock_win32)
    install(TARGETS clipstock_win32 RUNTIME DESTINATION . COMPONENT program)
    # For Notepad on every version: UTF-8 with a byte order mark, CR LF line ends.
    configure_file("${PROJECT_SOURCE_DIR}/ui/win32/README.txt" "${CMAKE_BINARY_DIR}/README.txt" @ONLY
                   NEWLINE_STYLE CRLF)
    install(FILES "${CMAKE_BINARY_DIR}/README.txt" DESTINATION . COMPONENT program)
    # The licence, then the terms of the runtime libraries the static program carries.
    file(READ "${PROJECT_SOURCE_DIR}/ui/win32/runtime-notices.txt" _notices)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/ui/win32/runtime-notices.txt")
    file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/LICENSE.txt" CONTENT "${CLIPSTOCK_LICENCE}\n${_notices}" @ONLY
         NEWLINE_STYLE CRLF)
    install(FILES "${CMAKE_BINARY_DIR}/LICENSE.txt" DESTINATION . COMPONENT program)
  endif()
  # Only the program and its read-me go into the zip.
  set(CPACK_GENERATOR ZIP)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL program)
  set(CPACK_ARCHIVE_PROGRAM_FILE_NAME "Clipstock-${PROJECT_VERSION}-windows-x64")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  include(CPack)
  return()
endif()

set(_linux "${PROJECT_SOURCE_DIR}/ui/linux")
# AppStream takes screenshots only from the web: where the screenshot (docs/screenshot.png) is
# published, its address goes into the metainfo.
set(CLIPSTOCK_SCREENSHOT_URL "" CACHE STRING "Web address of docs/screenshot.png for the AppStream metainfo")
function(clipstock_screenshots url)
  set(CLIPSTOCK_METAINFO_SCREENSHOTS "" PARENT_SCOPE)
  if(url)
    set(CLIPSTOCK_METAINFO_SCREENSHOTS
"  <screenshots>
    <screenshot type=\"default\">
      <caption>Monitoring, after a copy that named three stocks</caption>
      <image type=\"source\">${url}</image>
    </screenshot>
  </screenshots>
" PARENT_SCOPE)
  endif()
endfunction()
clipstock_screenshots("${CLIPSTOCK_SCREENSHOT_URL}")
set(CLIPSTOCK_METAINFO "${CMAKE_BINARY_DIR}/${CLIPSTOCK_APP_ID}.metainfo.xml")
configure_file("${_linux}/clipstock.metainfo.xml.in" "${CLIPSTOCK_METAINFO}" @ONLY)
set(CLIPSTOCK_DESKTOP_ENTRY "${_linux}/clipstock.desktop")
# The manual pages, compressed as Debian keeps them (gzip -9n: no name or time in the file).
find_program(GZIP gzip REQUIRED)
set(_man_pages)
foreach(page clipstock.1 clipstock-scan.1)
  configure_file("${_linux}/${page}" "${CMAKE_BINARY_DIR}/man/${page}" @ONLY)
  add_custom_command(OUTPUT "${CMAKE_BINARY_DIR}/man/${page}.gz"
    COMMAND "${GZIP}" -9nkf "${CMAKE_BINARY_DIR}/man/${page}"
    DEPENDS "${CMAKE_BINARY_DIR}/man/${page}" VERBATIM)
  list(APPEND _man_pages "${CMAKE_BINARY_DIR}/man/${page}.gz")
endforeach()
add_custom_target(clipstock_man_pages ALL DEPENDS ${_man_pages})

if(TARGET clipstock)
  install(TARGETS clipstock RUNTIME)
  install(FILES "${CLIPSTOCK_DESKTOP_ENTRY}" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications"
          RENAME "${CLIPSTOCK_APP_ID}.desktop")
  install(FILES "${CLIPSTOCK_METAINFO}" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
  install(FILES "${CMAKE_BINARY_DIR}/man/clipstock.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")

  # The theme's icons, drawn at each size by the icon's own script.
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(CLIPSTOCK_ICON_SIZES 16 22 24 32 48 64 128 256)
  set(_icons)
  foreach(size IN LISTS CLIPSTOCK_ICON_SIZES)
    set(_icon "${CMAKE_BINARY_DIR}/icons/hicolor/${size}x${size}/apps/clipstock.png")
    add_custom_command(OUTPUT "${_icon}"
      COMMAND "${Python3_EXECUTABLE}" "${PROJECT_SOURCE_DIR}/ui/icon/make_icon.py" --size ${size} --output "${_icon}"
      DEPENDS "${PROJECT_SOURCE_DIR}/ui/icon/make_icon.py"
      COMMENT "Drawing the ${size} x ${size} icon" VERBATIM)
    list(APPEND _icons "${_icon}")
    install(FILES "${_icon}" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps")
  endforeach()
  add_custom_target(clipstock_theme_icons ALL DEPENDS ${_icons})
endif()
install(FILES "${CMAKE_BINARY_DIR}/man/clipstock-scan.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")

# Debian's documents of the package: the copyright in its machine-readable form (DEP-5), the
# changelog, compressed as the manual pages are, and lintian's overrides, each with its reason.
# In DEP-5 each line of the terms is indented, an empty one is " .".
string(STRIP "${_licence_terms}" _licence_terms)
string(REPLACE "\n" "\n " CLIPSTOCK_LICENSE_TEXT " ${_licence_terms}")
string(REPLACE "\n \n" "\n .\n" CLIPSTOCK_LICENSE_TEXT "${CLIPSTOCK_LICENSE_TEXT}")
set(_doc "${CMAKE_INSTALL_DATADIR}/doc/clipstock")
configure_file("${_linux}/copyright.in" "${CMAKE_BINARY_DIR}/doc/copyright" @ONLY)
file(STRINGS "${_linux}/changelog" _changelog_top LIMIT_COUNT 1)
if(NOT _changelog_top MATCHES "^clipstock \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "ui/linux/changelog does not begin with version ${PROJECT_VERSION}: ${_changelog_top}")
endif()
configure_file("${_linux}/changelog" "${CMAKE_BINARY_DIR}/doc/changelog" COPYONLY)
add_custom_command(OUTPUT "${CMAKE_BINARY_DIR}/doc/changelog.gz"
  COMMAND "${GZIP}" -9nkf "${CMAKE_BINARY_DIR}/doc/changelog"
  DEPENDS "${CMAKE_BINARY_DIR}/doc/changelog" VERBATIM)
add_custom_target(clipstock_changelog ALL DEPENDS "${CMAKE_BINARY_DIR}/doc/changelog.gz")
install(FILES "${CMAKE_BINARY_DIR}/doc/copyright" "${CMAKE_BINARY_DIR}/doc/changelog.gz" DESTINATION "${_doc}")
install(FILES "${_linux}/lintian-overrides" DESTINATION "${CMAKE_INSTALL_DATADIR}/lintian/overrides" RENAME clipstock)

# The desktop entry and the metainfo pass their validators, the metainfo also with a screenshot.
if(BUILD_TESTING AND TARGET clipstock)
  find_program(DESKTOP_FILE_VALIDATE desktop-file-validate)
  find_program(APPSTREAMCLI appstreamcli)
  if(DESKTOP_FILE_VALIDATE AND APPSTREAMCLI)
    clipstock_screenshots("https://clipstock.example/screenshot.png")
    configure_file("${_linux}/clipstock.metainfo.xml.in" "${CMAKE_BINARY_DIR}/tests/with-screenshot.metainfo.xml" @ONLY)
    add_test(NAME clipstock_desktop_entry_validates COMMAND "${DESKTOP_FILE_VALIDATE}" "${CLIPSTOCK_DESKTOP_ENTRY}")
    add_test(NAME clipstock_metainfo_validates COMMAND "${APPSTREAMCLI}" validate --no-net "${CLIPSTOCK_METAINFO}")
    add_test(NAME clipstock_metainfo_with_screenshot_validates
             COMMAND "${APPSTREAMCLI}" validate --no-net "${CMAKE_BINARY_DIR}/tests/with-screenshot.metainfo.xml")
    set_tests_properties(clipstock_desktop_entry_validates clipstock_metainfo_validates
                         clipstock_metainfo_with_screenshot_validates PROPERTIES LABELS package)
  else()
    message(STATUS "desktop-file-validate or appstreamcli not found: the desktop files are not checked")
  endif()
endif()

# The Debian package. dpkg-shlibdeps computes the libraries' packages; what the program loads
# at run time without linking it is named here: Qt's X11 platform plugin, and a font with the
# Chinese characters (without one the window shows boxes).
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-wqy-microhei | fonts-noto-cjk | fonts-arphic-ukai")
# Qt's own texts (context menus, buttons) in the desktop's language.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Debian wraps the description within 80 columns (lintian: extended-description-line-too-long).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "While monitoring is on, Clipstock polls the clipboard every 500 ms, finds
the short names of listed Shenzhen and Shanghai stocks (a built-in table of
3,213) in the copied text, adds one line with the name and the code of each
newly seen stock to its window, and empties the clipboard. It also empties the
clipboard once at start-up.

The package also has clipstock-scan, the same scan over files.")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
