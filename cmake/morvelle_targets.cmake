# What every library and program of ours builds with, and the layer check.
#
# Includes are spelled from the repository root ("platform/core/log.h"); the
# root comes with morvelle_core (PUBLIC), which every target links. Backend
# libraries (Bullet, SQLite, NATS, OpenSSL) are linked PRIVATE by the platform
# target that wraps them, so their include folders reach no one else; SDL and
# ImGui come only with morvelle_frontend. What no include folder can stop
# (system headers, private headers of a part, one subsystem reaching into
# another) the layer check refuses: cmake/check_layers.cmake.
#
# A new subsystem folder needs nothing here: add its sources to the game
# library in its own CMakeLists.txt,
#     target_sources(morvelle_game PRIVATE geo/anchor_history.cpp ...)
# or make a library of its own,
#     add_library(morvelle_geo STATIC ...)  +  target_link_libraries(morvelle_geo PUBLIC morvelle_core)
# and morvelle_apply_target_defaults (called last in the top CMakeLists.txt)
# gives it the warnings and runs the layer check before it.

add_library(morvelle_warnings INTERFACE)
# GCC 12 at -O3 reports -Wrestrict on plain std::string concatenation (a false
# positive in its own headers), so that one warning is off for GCC.
target_compile_options(morvelle_warnings INTERFACE -Wall -Wextra -Wpedantic
  $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>
  $<$<BOOL:${MORVELLE_WERROR}>:-Werror>)

# The layer check runs before anything compiles and again when a source changes.
set(morvelle_layer_sources "")
file(GLOB morvelle_top RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/*)
foreach(dir IN LISTS morvelle_top)
  if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/${dir}
     AND NOT dir MATCHES "^(build.*|tests|bench|fuzz|cmake|scripts|docs|scenes|config|\\..*)$")
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.h
      ${PROJECT_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND morvelle_layer_sources ${found})
  endif()
endforeach()
add_custom_command(
  OUTPUT ${PROJECT_BINARY_DIR}/layers.ok
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DSTAMP=${PROJECT_BINARY_DIR}/layers.ok
          -P ${PROJECT_SOURCE_DIR}/cmake/check_layers.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/cmake/check_layers.cmake ${morvelle_layer_sources}
  COMMENT "Checking that no include crosses the layers"
  VERBATIM)
add_custom_target(morvelle_layers ALL DEPENDS ${PROJECT_BINARY_DIR}/layers.ok)

function(morvelle_targets_in dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    morvelle_targets_in(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Every compiled target of the project: the warnings, and the layer check first; under the
# address sanitizer, the leak check's suppressions for what outside libraries keep.
function(morvelle_apply_target_defaults)
  morvelle_targets_in(${PROJECT_SOURCE_DIR} targets)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY|MODULE_LIBRARY|EXECUTABLE)$")
      target_link_libraries(${t} PRIVATE morvelle_warnings)
      add_dependencies(${t} morvelle_layers)
    endif()
    if(type STREQUAL "EXECUTABLE" AND CMAKE_CXX_FLAGS MATCHES "-fsanitize=[^ ]*address")
      target_sources(${t} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/lsan_suppressions.cpp)
    endif()
  endforeach()
endfunction()
