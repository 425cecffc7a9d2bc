# The browser build (emscripten): the libraries come from build/web/deps,
# built there once by scripts/web from Debian's sources, in place of the
# system's packages. The same targets are made here as the native build's
# find_package and pkg-config calls make, so the rest of the tree is the same.
#
# One thread, no NATS and no OpenSSL (the browser has neither); the C++
# library's two gaps (<coroutine>, std::bit_cast) are filled by the headers
# in platform/compat.
set(MORVELLE_WEB_DEPS "${PROJECT_SOURCE_DIR}/build/web/deps/prefix" CACHE PATH
  "Where scripts/web installed the browser build's libraries")
if(NOT EXISTS ${MORVELLE_WEB_DEPS}/lib/libsqlite3.a OR NOT EXISTS ${MORVELLE_WEB_DEPS}/lib/libBulletDynamics.a)
  message(FATAL_ERROR "The browser build's libraries are missing from ${MORVELLE_WEB_DEPS}: "
    "build with scripts/web, which makes them first")
endif()

# C++ exceptions on (emscripten leaves them out by default): the command line
# parser reports bad options with them, and the frame loop catches a
# component's exception, log it and go on.
add_compile_options(-fexceptions -Wno-deprecated-experimental-coroutine)
add_link_options(-fexceptions)
include_directories(BEFORE SYSTEM ${PROJECT_SOURCE_DIR}/platform/compat)

add_library(SQLite::SQLite3 STATIC IMPORTED)
set_target_properties(SQLite::SQLite3 PROPERTIES
  IMPORTED_LOCATION ${MORVELLE_WEB_DEPS}/lib/libsqlite3.a
  INTERFACE_INCLUDE_DIRECTORIES ${MORVELLE_WEB_DEPS}/include)

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${MORVELLE_WEB_DEPS}/include)

add_library(fmt::fmt INTERFACE IMPORTED)
set_target_properties(fmt::fmt PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${MORVELLE_WEB_DEPS}/include
  INTERFACE_COMPILE_DEFINITIONS FMT_HEADER_ONLY)

add_library(CLI11::CLI11 INTERFACE IMPORTED)
set_target_properties(CLI11::CLI11 PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${MORVELLE_WEB_DEPS}/include)

add_library(Threads::Threads INTERFACE IMPORTED)

# Bullet, under the name the physics library's pkg-config look-up gives it.
add_library(PkgConfig::BULLET INTERFACE IMPORTED GLOBAL)
set_target_properties(PkgConfig::BULLET PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${MORVELLE_WEB_DEPS}/include/bullet
  INTERFACE_LINK_LIBRARIES "${MORVELLE_WEB_DEPS}/lib/libBulletDynamics.a;${MORVELLE_WEB_DEPS}/lib/libBulletCollision.a;${MORVELLE_WEB_DEPS}/lib/libLinearMath.a")

# Dear ImGui from its sources (the front end draws the UI with it).
set(MORVELLE_WEB_IMGUI ${MORVELLE_WEB_DEPS}/imgui)

# Where the page and the node programs go: build/web/.
set(MORVELLE_WEB_OUT "${PROJECT_SOURCE_DIR}/build/web" CACHE PATH "Where the browser build puts the page")

# A program run under node (the headless runner, tools run at build time):
# the host's files as they are, the exit code passed on, compiled at start
# (this node's fetch cannot load a local .wasm).
set(MORVELLE_WEB_NODE_LINK -sENVIRONMENT=node -sNODERAWFS=1 -sWASM_ASYNC_COMPILATION=0
  -sALLOW_MEMORY_GROWTH=1 -sEXIT_RUNTIME=1)

# build/web/morvelle-headless: runs the node program as `morvelle` is run, so
# that scripts and tests can take either (scripts/baselines --exe ...).
file(WRITE ${MORVELLE_WEB_OUT}/morvelle-headless
  "#!/bin/sh\nexec node \"$(dirname \"$0\")/morvelle-headless.js\" \"$@\"\n")
file(CHMOD ${MORVELLE_WEB_OUT}/morvelle-headless
  PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The page: WebGL 2 only, a growing heap, the file system with IndexedDB
# behind /data (the prefs store), and what index.html calls.
set(MORVELLE_WEB_PAGE_LINK -sENVIRONMENT=web -sMIN_WEBGL_VERSION=2 -sMAX_WEBGL_VERSION=2
  -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=67108864 -sFORCE_FILESYSTEM=1 -lidbfs.js
  -sEXPORTED_RUNTIME_METHODS=FS,ENV,UTF8ToString,addRunDependency,removeRunDependency)
