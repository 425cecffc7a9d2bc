# `morvelle-admin`, the operators' command for the cloud side; included from app/CMakeLists.txt.
add_library(morvelle_admin_cli STATIC ${CMAKE_CURRENT_LIST_DIR}/admin_command.cpp)
target_link_libraries(morvelle_admin_cli
  PUBLIC morvelle_cloud_server morvelle_clouddb morvelle_messaging morvelle_device
  PRIVATE morvelle_core CLI11::CLI11 fmt::fmt
)
add_executable(morvelle-admin ${CMAKE_CURRENT_LIST_DIR}/admin_main.cpp)
target_link_libraries(morvelle-admin PRIVATE morvelle_admin_cli)
