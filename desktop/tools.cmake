# quorin-bridge: the loopback HTTP bridge that browser tests drive the page through. A test tool
# built beside the program; it links the same command layer and the window's GTK-free serving and
# wire code (quorin_assets).
if(TARGET quorin_desktop AND TARGET quorin_assets)
  pkg_check_modules(CPP_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)

  add_library(quorin_bridge STATIC
    tools/bridge_calls.cpp
    tools/bridge_deadline.cpp
    tools/bridge_dialogs.cpp
    tools/bridge_hub.cpp
    tools/bridge_options.cpp
    tools/bridge_protocol.cpp
    tools/bridge_site.cpp)
  target_include_directories(quorin_bridge PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/tools)
  target_link_libraries(quorin_bridge PUBLIC quorin_desktop quorin_assets)

  add_executable(quorin-bridge tools/quorin-bridge.cpp)
  target_link_libraries(quorin-bridge PRIVATE quorin_bridge PkgConfig::CPP_HTTPLIB)

  quorin_add_test(bridge_tests tests/bridge_test.cpp)
  target_link_libraries(bridge_tests PRIVATE quorin_bridge)

  # The bridge as a process against misbehaving peers; the trickling peer takes the 5 s time-out.
  quorin_add_test(bridge_limits_tests tests/bridge_limits_test.cpp)
  target_compile_definitions(bridge_limits_tests PRIVATE QUORIN_BRIDGE="$<TARGET_FILE:quorin-bridge>")
  add_dependencies(bridge_limits_tests quorin-bridge)
endif()
