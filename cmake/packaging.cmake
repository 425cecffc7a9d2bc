# What `cmake --install` puts beside the programs, and the Debian package
# (`cpack -G DEB` in a build folder, or scripts/package).
#
#   bin/morvelle, bin/morvelle-admin
#   share/morvelle/scenes/        scene files, with their input scripts
#   share/morvelle/config/        the server configuration templates and their README
#   share/morvelle/sounds/        the music made at build time (app/CMakeLists.txt)
#   share/applications/morvelle.desktop, share/icons/hicolor/scalable/apps/morvelle.svg
#   share/doc/morvelle/           copyright and changelog (as Debian wants them)
#   games/morvelle                a link to bin/morvelle (Debian's place for games)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/scenes/ DESTINATION ${MORVELLE_INSTALL_DATA}/scenes)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/config/ DESTINATION ${MORVELLE_INSTALL_DATA}/config)
install(FILES ${PROJECT_SOURCE_DIR}/dist/morvelle.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/dist/morvelle.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# Who maintains the package: a setting (-DMORVELLE_PACKAGE_MAINTAINER="Name <mail>"),
# by default from Debian's own DEBFULLNAME and DEBEMAIL, else from git's user.
set(maintainer_default "")
if(DEFINED ENV{DEBEMAIL} AND NOT "$ENV{DEBEMAIL}" STREQUAL "")
  set(name "$ENV{DEBFULLNAME}")
  if(name STREQUAL "")
    set(name "Morvelle developers")
  endif()
  set(maintainer_default "${name} <$ENV{DEBEMAIL}>")
else()
  find_program(GIT_EXECUTABLE git)
  if(GIT_EXECUTABLE)
    execute_process(COMMAND ${GIT_EXECUTABLE} config user.name WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE git_name OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    execute_process(COMMAND ${GIT_EXECUTABLE} config user.email WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE git_email OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT git_name STREQUAL "" AND git_email MATCHES "@.+\\.")
      set(maintainer_default "${git_name} <${git_email}>")
    endif()
  endif()
endif()
set(MORVELLE_PACKAGE_MAINTAINER "${maintainer_default}" CACHE STRING
  "The Debian package's maintainer, \"Name <mail>\" (default: DEBFULLNAME and DEBEMAIL, or git's user)")
if(MORVELLE_PACKAGE_MAINTAINER STREQUAL "")
  set(package_maintainer "Morvelle developers <maintainer-unset@morvelle.invalid>")
  message(STATUS "No package maintainer set (MORVELLE_PACKAGE_MAINTAINER, or DEBFULLNAME and "
    "DEBEMAIL): the Debian package names a placeholder")
else()
  set(package_maintainer "${MORVELLE_PACKAGE_MAINTAINER}")
endif()

# The changelog of a native package, in Debian's format, dated by the commit (or
# SOURCE_DATE_EPOCH), compressed as Debian wants it (gzip -9n).
if(GIT_EXECUTABLE AND NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(commit_time MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} ${commit_time})
  endif()
endif()
string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(changelog ${CMAKE_BINARY_DIR}/debian-doc/changelog)
file(WRITE ${changelog} "morvelle (${PROJECT_VERSION}) unstable; urgency=medium

  * Release ${PROJECT_VERSION} of the game.

 -- ${package_maintainer}  ${changelog_date}
")
find_program(GZIP_EXECUTABLE gzip REQUIRED)
execute_process(COMMAND ${GZIP_EXECUTABLE} -9nf ${changelog})
install(FILES ${changelog}.gz ${PROJECT_SOURCE_DIR}/dist/copyright
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/morvelle)
install(CODE "
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/games\")
  file(CREATE_LINK ../bin/morvelle \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/games/morvelle\" SYMBOLIC)")

set(CPACK_PACKAGE_NAME morvelle)
set(CPACK_PACKAGE_VENDOR "Morvelle")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "cat in a hub room, a tunnel runner and a prize hunt")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "A small 3D game around one hub room: a login gate, a cat avatar, an
endless tunnel runner, a shop, a real-world prize hunt and AR scenes,
played in a window (SDL2, OpenGL 3.3). morvelle-admin sets up and runs
the networked cloud (NATS JetStream).")
set(CPACK_PACKAGE_CONTACT "${package_maintainer}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${package_maintainer}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The runtime libraries, with their versions, come from what the programs
# link (dpkg-shlibdeps); the font is read at run time.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core")
# A renderer for machines with no GPU driver; the networked cloud's server.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libgl1-mesa-dri")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "nats-server")
set(CPACK_GENERATOR DEB)
include(CPack)
