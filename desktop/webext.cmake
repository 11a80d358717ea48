# The lane: shared-memory regions between the window and its web process (GTK-free, unit-tested),
# and the module the web process loads to give the page its end of them.
add_library(quorin_lane_region STATIC src/webext/region.cpp)
set_target_properties(quorin_lane_region PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(quorin_lane_region PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)

if(QUORIN_BUILD_SHELL)
  include(GNUInstallDirs)
  pkg_check_modules(WEBKIT_EXTENSION REQUIRED IMPORTED_TARGET webkit2gtk-web-extension-4.1)
  add_library(quorin_lane MODULE src/webext/extension.cpp)
  target_link_libraries(quorin_lane PRIVATE quorin_lane_region PkgConfig::WEBKIT_EXTENSION)
  # Found by the window in web-extensions/ beside its executable.
  set_target_properties(quorin_lane PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/web-extensions)
  set(QUORIN_WEB_EXTENSIONS_DIR ${CMAKE_INSTALL_FULL_LIBDIR}/quorin/web-extensions)
endif()

quorin_add_test(lane_region_tests tests/webext/region_test.cpp)
target_link_libraries(lane_region_tests PRIVATE quorin_lane_region)
