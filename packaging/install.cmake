# cmake --install and the Debian package: the programs in bin/, the engine's
# modules in lib/orvenda/, the page and the icons in share/orvenda/, a desktop
# entry and themed icons for the menu.
include(GNUInstallDirs)

if(WIN32)
  install(TARGETS orvenda orvenda-cli RUNTIME DESTINATION .)
  install(DIRECTORY ui assets DESTINATION . PATTERN node_modules EXCLUDE PATTERN package*.json EXCLUDE PATTERN refresh.sh EXCLUDE)
  return()
endif()

install(TARGETS orvenda orvenda-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET orvenda-engine)  # the engine's view, which the program loads once its window shows
  install(TARGETS orvenda-engine LIBRARY DESTINATION lib/orvenda)
endif()
if(TARGET orvenda-page)  # the bridge's part in the engine's page process, where the program looks
  install(TARGETS orvenda-page LIBRARY DESTINATION lib/orvenda/web-extensions)
endif()
install(DIRECTORY ui assets DESTINATION ${CMAKE_INSTALL_DATADIR}/orvenda PATTERN node_modules EXCLUDE PATTERN package*.json EXCLUDE PATTERN refresh.sh EXCLUDE)
install(FILES assets/orvenda.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 16 32 48 64 128 256)
  install(FILES assets/icon-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME orvenda.png)
endforeach()
install(FILES assets/icon.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME orvenda.svg)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvenda)
set(CPACK_PACKAGE_VENDOR "Вельтор")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Private notes sealed under a PIN, fully offline")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Вельтор <support@orvenda.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # libzip, OpenSSL, wxWidgets, WebKitGTK, ...
# The dictionaries the engine checks spelling with, in the page's two languages.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "hunspell-ru, hunspell-en-us")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
include(CPack)
