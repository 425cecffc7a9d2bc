# Refuses includes that cross the game's layers. Run by the build (target
# morvelle_layers, before every library) and by its own test:
#   cmake -DSOURCE_DIR=<tree> [-DSTAMP=<file>] -P cmake/check_layers.cmake
#
# A "unit" is a folder: platform/<part> (platform/core, platform/physics, ...),
# hub/<part> (hub/avatar, hub/dialogue, ...), or any other top-level folder
# (session, runner, cloud, tickets, geo, frontend, app, ...). A new folder is a
# unit of its own with the game rules below, without any change here.
#
#   platform/*    includes platform/ only, and a part only the parts below it in
#                 MORVELLE_PLATFORM_ORDER (and itself), so platform has no cycle.
#                 The files at the top of platform/ start and register the parts
#                 and may include any of them; no part includes them.
#   session       platform/ and itself: the bottom of the game.
#   game units    (every other folder but frontend and app) platform/, session/,
#                 their own folder, hub/ top-level files for hub/<part> (and
#                 hub/ top-level files, which register them, every hub/<part>), the
#                 couplings listed in MORVELLE_LAYER_COUPLINGS; never another
#                 subsystem's insides.
#   frontend      platform/ and itself.
#   app           everything.
# Everywhere: a header whose opening comment says "Private to platform/<part>"
# is included only inside that part, one that says "Private to platform and app"
# only by platform/ and app/ (the engine's insides: backends, simulated devices,
# start-up); the backend libraries' headers (Bullet,
# SQLite, NATS, OpenSSL, SDL, ImGui, GL) only by the units that wrap them.
# tests/, bench/ and fuzz/ are not checked: they test the insides.

# The parts of platform/, from the bottom up. A part that is not listed sits above
# every listed one (list it to have its own includes ordered).
set(MORVELLE_PLATFORM_ORDER core ui render anim physics prefs device ar clouddb messaging)

# Cross-subsystem includes the game's own rules demand: "<including unit> <header>".
# The runner drives the hub's avatar (wall run, touch field); the avatar reads the
# runner's gestures, power-ups and lanes; the hub's views turn by the touch field and
# follow the avatar's controller.
set(MORVELLE_LAYER_COUPLINGS
  "hub/views hub/avatar/fixed_touch_field.h"
  "hub/views hub/avatar/third_person_controller.h"
  "runner hub/avatar/wall_run_ctrl.h"
  "runner hub/avatar/fixed_touch_field.h"
  "hub/avatar runner/runner_movement.h"
  "hub/avatar runner/speed_up_time_manager.h"
  "hub/avatar runner/swipe.h"
  "hub/avatar runner/tap_script.h"
)

# Backend headers (a regular expression on the <...> include) and the units that may use them.
set(MORVELLE_BACKENDS
  "^(bt[A-Za-z]*\\.h|Bullet[A-Za-z]*/|LinearMath/)|platform/physics"
  "^sqlite3\\.h$|platform/prefs platform/clouddb"
  "^nats/|platform/clouddb platform/messaging"
  "^openssl/|platform/clouddb"
  "^(SDL[A-Za-z0-9_]*\\.h|SDL2/|imgui[A-Za-z0-9_]*\\.h|backends/|epoxy/|GL/|GLES[0-9]/|stb_[a-z_]*\\.h)|frontend app"
  "^emscripten[./]|frontend app platform/device platform/prefs platform/clouddb"
)

cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "check_layers: pass -DSOURCE_DIR=<tree>")
endif()

# Where a platform unit stands in MORVELLE_PLATFORM_ORDER: its index, 1000 for an
# unlisted part, 2000 for the files at the top of platform/.
function(platform_rank unit out)
  if(unit STREQUAL "platform")
    set(${out} 2000 PARENT_SCOPE)
    return()
  endif()
  string(REGEX REPLACE "^platform/" "" part "${unit}")
  list(FIND MORVELLE_PLATFORM_ORDER "${part}" rank)
  if(rank EQUAL -1)
    set(rank 1000)
  endif()
  set(${out} ${rank} PARENT_SCOPE)
endfunction()

function(unit_of path out)
  string(REGEX MATCH "^[^/]+" top "${path}")
  if(top STREQUAL "platform" OR top STREQUAL "hub")
    if(path MATCHES "^[^/]+/([^/]+)/")
      set(${out} "${top}/${CMAKE_MATCH_1}" PARENT_SCOPE)
      return()
    endif()
  endif()
  set(${out} "${top}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.cpp")
set(violations "")
set(checked 0)
foreach(file IN LISTS files)
  if(file MATCHES "^(tests|bench|fuzz|build[^/]*|cmake|scripts|docs|scenes|config)/" OR file MATCHES "(^|/)\\.")
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  unit_of("${file}" unit)
  string(REGEX MATCH "^[^/]+" top "${file}")
  file(STRINGS "${SOURCE_DIR}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line IN LISTS lines)
    if(line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
      set(header "${CMAKE_MATCH_1}")
      if(NOT EXISTS "${SOURCE_DIR}/${header}")
        continue()  # generated, or not ours: the compiler judges it
      endif()
      unit_of("${header}" hunit)
      string(REGEX MATCH "^[^/]+" htop "${header}")
      if(hunit STREQUAL unit)
        continue()
      endif()
      # A header private to its part.
      file(STRINGS "${SOURCE_DIR}/${header}" opening LIMIT_COUNT 4)
      if(opening MATCHES "Private to (platform/[a-z_]+)")
        set(owner "${CMAKE_MATCH_1}")
        if(NOT unit STREQUAL owner)
          list(APPEND violations "${file}: includes ${header}, which is private to ${owner}")
        endif()
        continue()
      endif()
      if(opening MATCHES "Private to platform and app" AND NOT top MATCHES "^(platform|app)$")
        list(APPEND violations
          "${file}: includes ${header}, which only platform/ and app/ may use")
        continue()
      endif()
      set(ok FALSE)
      if(top STREQUAL "app")
        set(ok TRUE)
      elseif(top STREQUAL "platform" AND htop STREQUAL "platform")
        platform_rank("${unit}" rank)
        platform_rank("${hunit}" hrank)
        if(hrank LESS_EQUAL rank)
          set(ok TRUE)
        else()
          list(APPEND violations
            "${file}: includes ${header}: ${unit} sits below ${hunit} in platform's order (see cmake/check_layers.cmake)")
          continue()
        endif()
      elseif(htop STREQUAL "platform")
        set(ok TRUE)
      elseif(top STREQUAL "platform")
        set(ok FALSE)
      elseif(top STREQUAL "frontend")
        set(ok FALSE)
      elseif(htop STREQUAL "session" AND NOT top STREQUAL "session")
        set(ok TRUE)
      elseif(top STREQUAL htop AND (unit STREQUAL top OR hunit STREQUAL htop))
        set(ok TRUE)  # hub/hub.cpp registers its parts; hub/<part> sees hub/ top-level files
      elseif("${unit} ${header}" IN_LIST MORVELLE_LAYER_COUPLINGS)
        set(ok TRUE)
      endif()
      if(NOT ok)
        list(APPEND violations
          "${file}: includes ${header}: ${unit} may not reach into ${hunit} (see cmake/check_layers.cmake)")
      endif()
    elseif(line MATCHES "#[ \t]*include[ \t]*<([^>]+)>")
      set(header "${CMAKE_MATCH_1}")
      foreach(backend IN LISTS MORVELLE_BACKENDS)
        string(REPLACE "|" ";" parts "${backend}")
        list(POP_BACK parts owners)
        list(JOIN parts "|" pattern)
        if(header MATCHES "${pattern}")
          string(REPLACE " " ";" owners "${owners}")
          if(NOT unit IN_LIST owners AND NOT top IN_LIST owners)
            string(REPLACE ";" ", " names "${owners}")
            list(APPEND violations
              "${file}: includes <${header}>, a backend header only ${names} may use")
          endif()
        endif()
      endforeach()
    endif()
  endforeach()
endforeach()

if(violations)
  list(LENGTH violations n)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "${n} include(s) cross the layers:\n  ${text}")
endif()
if(STAMP)
  file(WRITE "${STAMP}" "${checked} files checked\n")
endif()
message(STATUS "layers: ${checked} files checked, no include crosses them")
