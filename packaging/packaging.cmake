# How the desktop application is packaged for each system: the macOS bundle
# with the archive types it offers to open, and the Linux desktop entry with
# its icon. Included from the top level after the tavimorzip target exists.

set(TAVIMOR_APP_ID "com.tavimor.TavimorZIP")
set(TAVIMOR_INFO_PLIST_TEMPLATE "${CMAKE_CURRENT_LIST_DIR}/macos/Info.plist.in")
set(TAVIMOR_DESKTOP_ENTRY "${CMAKE_CURRENT_LIST_DIR}/linux/${TAVIMOR_APP_ID}.desktop")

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
  # The picture is drawn separately and may not be there in every checkout.
  install(FILES "${PROJECT_SOURCE_DIR}/assets/app_icon.png"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/512x512/apps"
          RENAME "${TAVIMOR_APP_ID}.png"
          OPTIONAL)
endif()
