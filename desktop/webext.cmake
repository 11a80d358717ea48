# The lane: shared-memory regions between the window and its web process (GTK-free, unit-tested),
# and the module the web process loads to give the page its end of them.
add_library(quorin_lane_region STATIC src/webext/region.cpp src/webext/utf16.cpp)
target_include_directories(quorin_lane_region PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)

# Which families of the page's font stacks an installed font answers to: fontconfig only, and
# tested wherever fontconfig is (the window needs it).
if(QUORIN_BUILD_SHELL)
  pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
else()
  pkg_check_modules(FONTCONFIG IMPORTED_TARGET fontconfig)
endif()
if(FONTCONFIG_FOUND)
  add_library(quorin_font_families STATIC src/webext/font_families.cpp)
  target_include_directories(quorin_font_families PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(quorin_font_families PUBLIC PkgConfig::FONTCONFIG)
  quorin_add_test(font_families_tests tests/webext/font_families_test.cpp)
  target_link_libraries(font_families_tests PRIVATE quorin_font_families)
endif()

if(QUORIN_BUILD_SHELL)
  include(GNUInstallDirs)
  pkg_check_modules(WEBKIT_EXTENSION REQUIRED IMPORTED_TARGET webkit2gtk-web-extension-4.1)
  # The engine's own web process loads it, which runs without the sanitizers' runtime: the module
  # is built without them, its region code included.
  add_library(quorin_lane MODULE src/webext/extension.cpp src/webext/region.cpp src/webext/utf16.cpp
                                src/webext/font_families.cpp src/webext/font_query.cpp src/webext/js_values.cpp)
  target_include_directories(quorin_lane PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(quorin_lane PRIVATE PkgConfig::WEBKIT_EXTENSION PkgConfig::FONTCONFIG)
  if(QUORIN_SANITIZE)
    target_compile_options(quorin_lane PRIVATE -fno-sanitize=all)
    target_link_options(quorin_lane PRIVATE -fno-sanitize=all)
  endif()
  # Found by the window in web-extensions/ beside its executable.
  set_target_properties(quorin_lane PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/web-extensions)
  set(QUORIN_WEB_EXTENSIONS_DIR ${CMAKE_INSTALL_FULL_LIBDIR}/quorin/web-extensions)
endif()

quorin_add_test(lane_region_tests tests/webext/region_test.cpp)
target_link_libraries(lane_region_tests PRIVATE quorin_lane_region)

quorin_add_test(lane_utf16_tests tests/webext/utf16_test.cpp)
target_link_libraries(lane_utf16_tests PRIVATE quorin_lane_region quorin_base)
