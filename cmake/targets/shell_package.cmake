# The Debian package of the client (cpack -G DEB in the build folder): the
# program, its desktop entry, which also opens varnex: links, and its icons
# in the hicolor theme.
if(NOT VARNEX_SHELL)
  return()
endif()

include(GNUInstallDirs)
set(VARNEX_PACKAGING ${CMAKE_SOURCE_DIR}/packaging)

install(TARGETS varnex RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${VARNEX_PACKAGING}/ai.varnex.desktop.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(icon IN ITEMS "32x32;32x32" "128x128;128x128" "128x128@2x;128x128@2")
  list(GET icon 0 file)
  list(GET icon 1 folder)
  install(FILES ${VARNEX_PACKAGING}/icons/${file}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${folder}/apps
          RENAME ai.varnex.desktop.png)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME varnex-desktop)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR varnex)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Varnex simulation client — candidates complete hiring simulations locally.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "varnex <desktop@varnex.ai>")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://varnex.ai")
# The libraries the program links (WebKitGTK, GTK, libsodium, libdeflate, …) become
# the package's dependencies.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The file tree draws its icons as colour emoji; without such a font they are boxes.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-color-emoji")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
include(CPack)
