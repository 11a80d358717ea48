# The window's GTK-free parts, shared with the test bridge: serving the app's origin (lookup rule,
# content types, content-security policy, navigation verdicts), the wire format of the window's
# IPC, the menu table and the dialog options.
add_library(quorin_assets STATIC
  src/ipc/assets.cpp
  src/shell/dialog_options.cpp
  src/shell/menu_model.cpp)
target_include_directories(quorin_assets PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_link_libraries(quorin_assets PUBLIC nlohmann_json::nlohmann_json)

set(shell_model_tests
  tests/ipc/assets_test.cpp
  tests/shell/dialog_options_test.cpp
  tests/shell/menu_model_test.cpp)
# The wire format reads requests into the command layer's argument form.
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/commands.cmake)
  target_sources(quorin_assets PRIVATE src/ipc/wire.cpp)
  target_link_libraries(quorin_assets PUBLIC quorin_desktop)
  list(APPEND shell_model_tests tests/ipc/wire_test.cpp)
endif()

quorin_add_test(shell_model_tests ${shell_model_tests})
target_link_libraries(shell_model_tests PRIVATE quorin_assets)
