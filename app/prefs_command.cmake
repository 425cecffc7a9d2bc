# The `morvelle prefs` command logic, included from app/CMakeLists.txt.
add_library(morvelle_prefs_cli STATIC ${CMAKE_CURRENT_LIST_DIR}/prefs_command.cpp)
target_link_libraries(morvelle_prefs_cli
  PUBLIC morvelle_prefs
  PRIVATE morvelle_core nlohmann_json::nlohmann_json fmt::fmt
)
