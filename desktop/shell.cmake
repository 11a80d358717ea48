# The window: GTK 3 and WebKitGTK around the command layer, with the front end (app/dist) and the
# window icon embedded into the executable at build time.
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0)
find_program(QUORIN_CONVERT convert REQUIRED)

set(quorin_icon ${CMAKE_CURRENT_BINARY_DIR}/quorin-icon.rgba)
add_custom_command(
  OUTPUT ${quorin_icon}
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/icons/make-icon.sh ${quorin_icon}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/icons/make-icon.sh
  COMMENT "Drawing the window icon")

# Without a built front end a placeholder page is embedded, so the native build still works.
file(GLOB_RECURSE quorin_dist_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/app/dist/*)
set(quorin_placeholder ${CMAKE_CURRENT_SOURCE_DIR}/src/shell/placeholder)
set(quorin_embedded ${CMAKE_CURRENT_BINARY_DIR}/embedded_assets.S)
add_custom_command(
  OUTPUT ${quorin_embedded}
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/embed-assets ${quorin_embedded} ${PROJECT_SOURCE_DIR}/app/dist
          ${quorin_placeholder} --blob quorin_window_icon=${quorin_icon}
  DEPENDS ${PROJECT_SOURCE_DIR}/scripts/embed-assets ${quorin_dist_files} ${quorin_placeholder}/index.html
          ${quorin_icon}
  COMMENT "Embedding the front end")

# The renderer's choice through the environment, shared with the engine-floor benchmark.
add_library(quorin_renderer_environment STATIC src/shell/renderer_environment.cpp)
target_include_directories(quorin_renderer_environment PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_link_libraries(quorin_renderer_environment PUBLIC PkgConfig::WEBKIT)

add_executable(quorin
  src/main.cpp
  src/shell/app_context.cpp
  src/shell/dialogs.cpp
  src/shell/embedded.cpp
  src/shell/page_channel.cpp
  src/shell/shell.cpp
  # The smoke test's and the benchmarks' hooks: test tools, compiled in behind their environment
  # switches (shell/self_check.hpp is the seam the shell calls them through).
  tools/window_self_check.cpp
  ${quorin_embedded})
target_link_libraries(quorin PRIVATE quorin_assets quorin_desktop quorin_lane_region quorin_renderer_environment
                                     PkgConfig::WEBKIT)
target_compile_definitions(quorin PRIVATE QUORIN_WEB_EXTENSIONS_DIR="${QUORIN_WEB_EXTENSIONS_DIR}")
add_dependencies(quorin quorin_lane)
