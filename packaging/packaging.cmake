# How the desktop application is packaged for each system: the macOS bundle
# with the archive types it offers to open, and the Linux desktop entry with
# its icon. Included from the top level after the tavimorzip target exists.

set(TAVIMOR_APP_ID "com.tavimor.TavimorZIP")

# --- the archive kinds the packages declare ----------------------------------
# Taken from the engine's table by a small program built and run here, so that
# the MIME types and the plist's document types are those the program knows.
set(TAVIMOR_KIND_LISTS_DIR "${PROJECT_BINARY_DIR}/packaging/archive_kinds")
set(kind_lists_flags "")
if(MSVC)
  set(kind_lists_flags /utf-8)
endif()
try_run(kind_lists_ran kind_lists_built
  "${PROJECT_BINARY_DIR}/packaging/archive_kind_lists"
  "${CMAKE_CURRENT_LIST_DIR}/archive_kind_lists.cpp"
  CMAKE_FLAGS "-DINCLUDE_DIRECTORIES=${PROJECT_SOURCE_DIR}/app/zip_service/include"
  COMPILE_DEFINITIONS ${kind_lists_flags}
  CXX_STANDARD 20
  CXX_STANDARD_REQUIRED ON
  COMPILE_OUTPUT_VARIABLE kind_lists_compile_output
  ARGS "${TAVIMOR_KIND_LISTS_DIR}")
if(NOT kind_lists_built OR NOT kind_lists_ran EQUAL 0)
  message(FATAL_ERROR "The archive kinds for the packages could not be written:\n${kind_lists_compile_output}")
endif()
set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  "${PROJECT_SOURCE_DIR}/app/zip_service/include/zip_service.h"
  "${CMAKE_CURRENT_LIST_DIR}/archive_kind_lists.cpp")
file(READ "${TAVIMOR_KIND_LISTS_DIR}/mime_types" TAVIMOR_MIME_TYPES)
file(READ "${TAVIMOR_KIND_LISTS_DIR}/mediatypes" TAVIMOR_MEDIATYPES)
file(READ "${TAVIMOR_KIND_LISTS_DIR}/document_types" TAVIMOR_DOCUMENT_TYPES)
# The keys for the shell's completion, and as the manual page names them.
file(READ "${TAVIMOR_KIND_LISTS_DIR}/format_keys" TAVIMOR_FORMAT_KEYS)
string(REPLACE " " ";" format_keys "${TAVIMOR_FORMAT_KEYS}")
list(POP_FRONT format_keys default_format_key)
list(JOIN format_keys ", " other_format_keys)
set(TAVIMOR_FORMAT_KEYS_TEXT "${default_format_key}(기본), ${other_format_keys}")
# What the completion offers to extract, list and test; the kinds the
# manual pages and the AppStream entry name.
file(READ "${TAVIMOR_KIND_LISTS_DIR}/open_extensions" TAVIMOR_OPEN_EXTENSIONS)
file(READ "${TAVIMOR_KIND_LISTS_DIR}/open_labels" TAVIMOR_OPEN_LABELS)

# The bundle's template with the document types filled in; CMake fills in the
# rest when it builds the bundle.
set(TAVIMOR_INFO_PLIST_TEMPLATE "${PROJECT_BINARY_DIR}/packaging/Info.plist.in")
configure_file("${CMAKE_CURRENT_LIST_DIR}/macos/Info.plist.in" "${TAVIMOR_INFO_PLIST_TEMPLATE}" @ONLY)
set(TAVIMOR_DESKTOP_ENTRY "${PROJECT_BINARY_DIR}/packaging/${TAVIMOR_APP_ID}.desktop")
configure_file("${CMAKE_CURRENT_LIST_DIR}/linux/${TAVIMOR_APP_ID}.desktop.in" "${TAVIMOR_DESKTOP_ENTRY}" @ONLY)

# The same values CMake hands the template when it builds the bundle.
set(MACOSX_BUNDLE_EXECUTABLE_NAME "tavimorzip")
set(MACOSX_BUNDLE_GUI_IDENTIFIER "${TAVIMOR_APP_ID}")
set(MACOSX_BUNDLE_BUNDLE_NAME "TavimorZIP")
set(MACOSX_BUNDLE_ICON_FILE "app_icon")
set(MACOSX_BUNDLE_SHORT_VERSION_STRING "${PROJECT_VERSION}")
set(MACOSX_BUNDLE_BUNDLE_VERSION "${PROJECT_VERSION}")

# On Windows a GUI program, so that opening an archive from Explorer brings up
# the window without a console beside it (Qt supplies the WinMain entry).
set_target_properties(tavimorzip PROPERTIES
  WIN32_EXECUTABLE ON
  MACOSX_BUNDLE ON
  MACOSX_BUNDLE_INFO_PLIST "${TAVIMOR_INFO_PLIST_TEMPLATE}"
  MACOSX_BUNDLE_GUI_IDENTIFIER "${MACOSX_BUNDLE_GUI_IDENTIFIER}"
  MACOSX_BUNDLE_BUNDLE_NAME "${MACOSX_BUNDLE_BUNDLE_NAME}"
  MACOSX_BUNDLE_ICON_FILE "${MACOSX_BUNDLE_ICON_FILE}"
  MACOSX_BUNDLE_SHORT_VERSION_STRING "${MACOSX_BUNDLE_SHORT_VERSION_STRING}"
  MACOSX_BUNDLE_BUNDLE_VERSION "${MACOSX_BUNDLE_BUNDLE_VERSION}")

# The plist as the bundle would carry it, written on every system so that the
# tests can read it.
set(TAVIMOR_INFO_PLIST "${PROJECT_BINARY_DIR}/packaging/Info.plist")
configure_file("${TAVIMOR_INFO_PLIST_TEMPLATE}" "${TAVIMOR_INFO_PLIST}")

if(UNIX AND NOT APPLE)
  install(FILES "${TAVIMOR_DESKTOP_ENTRY}" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
endif()

# Where the program is presented on the web: the AppStream entry and the
# package point there. The screenshot is the one scripts/screenshot makes,
# kept as packaging/linux/screenshot-main.png for publishing at that address.
set(TAVIMOR_HOMEPAGE "https://tavimor.example/zip" CACHE STRING "The program's web page")
set(TAVIMOR_SCREENSHOT_URL "https://tavimor.example/zip/screenshot-main.png" CACHE STRING
    "Where the published main-window screenshot is")

# --- pictures made from the SVG at build time ------------------------------
# The hicolor theme's PNG sizes, and the macOS icon made from some of them.
set(TAVIMOR_ICON_SVG "${PROJECT_SOURCE_DIR}/assets/app_icon.svg")
set(TAVIMOR_ICON_SIZES 16 24 32 48 64 128 256 512)
set(TAVIMOR_ICONS_DIR "${PROJECT_BINARY_DIR}/packaging/icons")
find_program(TAVIMOR_RSVG_CONVERT rsvg-convert)
find_program(TAVIMOR_PNG2ICNS png2icns)
set(TAVIMOR_ICON_PNGS "")
if(TAVIMOR_RSVG_CONVERT)
  foreach(size IN LISTS TAVIMOR_ICON_SIZES)
    set(png "${TAVIMOR_ICONS_DIR}/${size}x${size}/${TAVIMOR_APP_ID}.png")
    add_custom_command(OUTPUT "${png}"
      COMMAND ${CMAKE_COMMAND} -E make_directory "${TAVIMOR_ICONS_DIR}/${size}x${size}"
      COMMAND ${TAVIMOR_RSVG_CONVERT} -w ${size} -h ${size} "${TAVIMOR_ICON_SVG}" -o "${png}"
      DEPENDS "${TAVIMOR_ICON_SVG}" VERBATIM)
    list(APPEND TAVIMOR_ICON_PNGS "${png}")
  endforeach()
else()
  message(STATUS "rsvg-convert not found: only the 512-pixel icon is installed and no .icns is made")
endif()

# The macOS bundle's Resources, laid out in the build tree on every system so
# that the tests can check them; on macOS the bundle itself gets the same files.
set(TAVIMOR_BUNDLE_RESOURCES "${PROJECT_BINARY_DIR}/packaging/TavimorZIP.app/Contents/Resources")
set(TAVIMOR_ICNS "${TAVIMOR_BUNDLE_RESOURCES}/${MACOSX_BUNDLE_ICON_FILE}.icns")
set(TAVIMOR_BUNDLE_FILES "")
foreach(picture app_icon.png logo_mark.png)
  set(copy "${TAVIMOR_BUNDLE_RESOURCES}/assets/${picture}")
  add_custom_command(OUTPUT "${copy}"
    COMMAND ${CMAKE_COMMAND} -E copy "${PROJECT_SOURCE_DIR}/assets/${picture}" "${copy}"
    DEPENDS "${PROJECT_SOURCE_DIR}/assets/${picture}" VERBATIM)
  list(APPEND TAVIMOR_BUNDLE_FILES "${copy}")
endforeach()
if(TAVIMOR_RSVG_CONVERT AND TAVIMOR_PNG2ICNS)
  # png2icns takes the sizes the format has a slot for.
  set(icns_sources "")
  foreach(size 16 32 48 128 256 512)
    list(APPEND icns_sources "${TAVIMOR_ICONS_DIR}/${size}x${size}/${TAVIMOR_APP_ID}.png")
  endforeach()
  add_custom_command(OUTPUT "${TAVIMOR_ICNS}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${TAVIMOR_BUNDLE_RESOURCES}"
    COMMAND ${TAVIMOR_PNG2ICNS} "${TAVIMOR_ICNS}" ${icns_sources}
    DEPENDS ${icns_sources} VERBATIM)
  list(APPEND TAVIMOR_BUNDLE_FILES "${TAVIMOR_ICNS}")
elseif(APPLE)
  message(WARNING "png2icns or rsvg-convert not found: the bundle has no icon")
endif()

# --- Qt's Korean texts -------------------------------------------------------
# Debian's package depends on qt6-translations-l10n instead; Windows and macOS
# copies carry the file beside the program, where start-up looks first.
find_file(TAVIMOR_QTBASE_KO qtbase_ko.qm
  PATHS "${QT6_INSTALL_PREFIX}/translations" "${QT6_INSTALL_PREFIX}/share/qt6/translations"
  NO_DEFAULT_PATH)
if(TAVIMOR_QTBASE_KO)
  set(copy "${TAVIMOR_BUNDLE_RESOURCES}/translations/qtbase_ko.qm")
  add_custom_command(OUTPUT "${copy}"
    COMMAND ${CMAKE_COMMAND} -E copy "${TAVIMOR_QTBASE_KO}" "${copy}"
    DEPENDS "${TAVIMOR_QTBASE_KO}" VERBATIM)
  list(APPEND TAVIMOR_BUNDLE_FILES "${copy}")
  if(WIN32)
    install(FILES "${TAVIMOR_QTBASE_KO}" DESTINATION "${CMAKE_INSTALL_BINDIR}/translations")
  endif()
elseif(WIN32 OR APPLE)
  message(WARNING "qtbase_ko.qm not found: the installed program shows Qt's English texts")
endif()

# Manual pages, compressed as Debian wants them.
set(TAVIMOR_MAN_PAGES "")
if(UNIX AND NOT APPLE)
  find_program(TAVIMOR_GZIP gzip REQUIRED)
  foreach(page tavimorzip tavimorzip-cli)
    configure_file("${CMAKE_CURRENT_LIST_DIR}/linux/${page}.1.in" "${PROJECT_BINARY_DIR}/packaging/${page}.1" @ONLY)
    add_custom_command(OUTPUT "${PROJECT_BINARY_DIR}/packaging/${page}.1.gz"
      COMMAND ${TAVIMOR_GZIP} -9nf -k "${PROJECT_BINARY_DIR}/packaging/${page}.1"
      DEPENDS "${PROJECT_BINARY_DIR}/packaging/${page}.1" VERBATIM)
    list(APPEND TAVIMOR_MAN_PAGES "${PROJECT_BINARY_DIR}/packaging/${page}.1.gz")
  endforeach()
  # The package's change log: one entry for the version being built.
  execute_process(COMMAND date -R -u -d "${TAVIMOR_RELEASE_DATE} 12:00"
                  OUTPUT_VARIABLE release_date_rfc2822 OUTPUT_STRIP_TRAILING_WHITESPACE)
  file(WRITE "${PROJECT_BINARY_DIR}/packaging/changelog"
    "tavimorzip (${PROJECT_VERSION}) stable; urgency=medium\n\n"
    "  * Release ${PROJECT_VERSION}.\n\n"
    " -- Tavimor <packages@tavimor.invalid>  ${release_date_rfc2822}\n")
  add_custom_command(OUTPUT "${PROJECT_BINARY_DIR}/packaging/changelog.gz"
    COMMAND ${TAVIMOR_GZIP} -9nf -k "${PROJECT_BINARY_DIR}/packaging/changelog"
    DEPENDS "${PROJECT_BINARY_DIR}/packaging/changelog" VERBATIM)
  list(APPEND TAVIMOR_MAN_PAGES "${PROJECT_BINARY_DIR}/packaging/changelog.gz")
endif()

add_custom_target(tavimor_package_files ALL DEPENDS ${TAVIMOR_ICON_PNGS} ${TAVIMOR_BUNDLE_FILES} ${TAVIMOR_MAN_PAGES})
add_dependencies(tavimorzip tavimor_package_files)

if(APPLE)
  target_sources(tavimorzip PRIVATE ${TAVIMOR_BUNDLE_FILES})
  foreach(file IN LISTS TAVIMOR_BUNDLE_FILES)
    file(RELATIVE_PATH inside "${TAVIMOR_BUNDLE_RESOURCES}" "${file}")
    get_filename_component(folder "${inside}" DIRECTORY)
    set_source_files_properties("${file}" PROPERTIES GENERATED ON MACOSX_PACKAGE_LOCATION "Resources/${folder}")
  endforeach()
endif()

# The AppStream entry, written on every system so that the tests can read it.
set(TAVIMOR_METAINFO "${PROJECT_BINARY_DIR}/packaging/${TAVIMOR_APP_ID}.metainfo.xml")
configure_file("${CMAKE_CURRENT_LIST_DIR}/linux/${TAVIMOR_APP_ID}.metainfo.xml.in" "${TAVIMOR_METAINFO}" @ONLY)

# --- the Debian package --------------------------------------------------------
if(UNIX AND NOT APPLE)
  if(TAVIMOR_RSVG_CONVERT)
    foreach(size IN LISTS TAVIMOR_ICON_SIZES)
      install(FILES "${TAVIMOR_ICONS_DIR}/${size}x${size}/${TAVIMOR_APP_ID}.png"
              DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps")
    endforeach()
  else()
    install(FILES "${PROJECT_SOURCE_DIR}/assets/app_icon.png"
            DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/512x512/apps" RENAME "${TAVIMOR_APP_ID}.png")
  endif()
  install(FILES "${TAVIMOR_ICON_SVG}" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps"
          RENAME "${TAVIMOR_APP_ID}.svg")
  install(FILES "${TAVIMOR_METAINFO}" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
  install(FILES "${PROJECT_BINARY_DIR}/packaging/tavimorzip.1.gz" "${PROJECT_BINARY_DIR}/packaging/tavimorzip-cli.1.gz"
          DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
  configure_file("${CMAKE_CURRENT_LIST_DIR}/linux/tavimorzip-cli.bash.in"
                 "${PROJECT_BINARY_DIR}/packaging/tavimorzip-cli.bash" @ONLY)
  install(FILES "${PROJECT_BINARY_DIR}/packaging/tavimorzip-cli.bash"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/bash-completion/completions" RENAME tavimorzip-cli)
  install(FILES "${CMAKE_CURRENT_LIST_DIR}/linux/copyright" DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/tavimorzip")
  install(FILES "${PROJECT_BINARY_DIR}/packaging/changelog.gz" DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/tavimorzip")

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME tavimorzip)
  set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
  set(CPACK_PACKAGE_VENDOR Tavimor)
  set(CPACK_PACKAGE_CONTACT "Tavimor <packages@tavimor.invalid>")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Korean desktop archive utility for ZIP and TAR archives")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${TAVIMOR_HOMEPAGE}")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # Qt's Korean texts are read at run time, so no library link names them.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n, qt6-qpa-plugins")
  # One string, lines under 80 columns: CPack indents them but does not wrap.
  string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "TavimorZIP packs files and folders into ZIP, TAR, TAR.GZ and TAR.BZ2\n"
    "archives and unpacks ZIP, JAR, TAR (plain, gzip, bzip2, xz, zstd), 7z,\n"
    "RAR, LZH, CAB, ISO, CPIO, XAR and lone compressed files into a new\n"
    "folder, refusing unsafe names, links and special files.\n"
    "Its window is in Korean. The tavimorzip-cli command lists, tests,\n"
    "creates and extracts archives from scripts.")
  include(CPack)
endif()
