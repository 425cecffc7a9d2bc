# What `cmake --install` puts beside the programs, and the Debian package
# (`cpack -G DEB` in a build folder, or scripts/package).
#
#   bin/morvelle, bin/morvelle-admin
#   share/morvelle/scenes/        scene files, with their audio, meshes and fonts folders
#   share/morvelle/config/        the server configuration templates and their README
#   share/morvelle/sounds/        the music made at build time (app/CMakeLists.txt)
#   share/applications/morvelle.desktop, share/icons/hicolor/scalable/apps/morvelle.svg
install(DIRECTORY ${PROJECT_SOURCE_DIR}/scenes/ DESTINATION ${MORVELLE_INSTALL_DATA}/scenes)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/config/ DESTINATION ${MORVELLE_INSTALL_DATA}/config)
install(FILES ${PROJECT_SOURCE_DIR}/dist/morvelle.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/dist/morvelle.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

set(CPACK_PACKAGE_NAME morvelle)
set(CPACK_PACKAGE_VENDOR "Morvelle")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION "A small 3D game around one hub room: a login gate, a cat avatar, \
an endless tunnel runner, a shop, a real-world prize hunt and AR scenes, played in a window \
(SDL2, OpenGL 3.3). morvelle-admin sets up and runs the networked cloud (NATS JetStream).")
set(CPACK_PACKAGE_CONTACT "Morvelle developers <morvelle@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The runtime libraries of what the build links (Debian bookworm's packages of
# the -dev packages that scripts/setup installs).
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "libc6, libstdc++6, libbullet3.24, libsqlite3-0, libnats3.4, libssl3, libfmt9, \
libsdl2-2.0-0, libepoxy0, libstb0, fonts-dejavu-core")
# A renderer for machines with no GPU driver; the networked cloud's server.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libgl1-mesa-dri")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "nats-server")
set(CPACK_GENERATOR DEB)
include(CPack)
