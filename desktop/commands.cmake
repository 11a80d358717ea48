# The command layer: everything under src/ except the GTK shell, the web process's module (webext)
# and the program's entry, as one library shared by the window and the test tools. The AI provider client keeps its own library
# and build file.
find_package(Threads REQUIRED)
include(${CMAKE_CURRENT_SOURCE_DIR}/src/ai/ai.cmake OPTIONAL)

file(GLOB_RECURSE QUORIN_DESKTOP_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
list(FILTER QUORIN_DESKTOP_SOURCES EXCLUDE REGEX "/src/(shell|webext)/")
list(FILTER QUORIN_DESKTOP_SOURCES EXCLUDE REGEX "/src/main\\.cpp$")
if(TARGET quorin_ai)
  list(FILTER QUORIN_DESKTOP_SOURCES EXCLUDE REGEX "/src/ai/")
endif()

add_library(quorin_desktop STATIC ${QUORIN_DESKTOP_SOURCES})
target_include_directories(quorin_desktop PUBLIC
  ${CMAKE_CURRENT_SOURCE_DIR}/src
  ${PROJECT_SOURCE_DIR}/vault/include)
target_link_libraries(quorin_desktop PUBLIC quorin_base nlohmann_json::nlohmann_json Threads::Threads quorin_dep_crypto)
foreach(lib quorin_core quorin_vault quorin_audiosep quorin_ai)
  if(TARGET ${lib})
    target_link_libraries(quorin_desktop PUBLIC ${lib})
  endif()
endforeach()

add_executable(quorin-ipc tools/quorin-ipc.cpp)
target_link_libraries(quorin-ipc PRIVATE quorin_desktop)
quorin_link_for_fast_start(quorin-ipc)

# A quorin-ipc with test-only commands bound, for the end-to-end tests of the tool.
add_executable(quorin-ipc-fixture tests/ipc_tool_fixture.cpp)
target_link_libraries(quorin-ipc-fixture PRIVATE quorin_desktop)

quorin_add_test(desktop_ipc_tests
  tests/json_text_test.cpp
  tests/byte_array_test.cpp
  tests/records_test.cpp
  tests/dispatcher_test.cpp
  tests/runtime_test.cpp
  tests/startup_test.cpp
  tests/sound_test.cpp
  tests/ipc_tool_test.cpp
  tests/ipc_text_test.cpp
)
target_link_libraries(desktop_ipc_tests PRIVATE quorin_desktop)
target_compile_definitions(desktop_ipc_tests PRIVATE
  QUORIN_IPC_TOOL="$<TARGET_FILE:quorin-ipc>"
  QUORIN_IPC_FIXTURE="$<TARGET_FILE:quorin-ipc-fixture>")
add_dependencies(desktop_ipc_tests quorin-ipc quorin-ipc-fixture)

quorin_add_test(desktop_document_tests tests/documents_test.cpp tests/files_test.cpp)
target_link_libraries(desktop_document_tests PRIVATE quorin_desktop)

# Kills a saving child process 200 times; too slow under the sanitizers.
add_executable(desktop_crash_safety_test tests/crash_safety_test.cpp)
target_link_libraries(desktop_crash_safety_test PRIVATE quorin_desktop GTest::gtest_main)
add_test(NAME desktop_crash_safety COMMAND desktop_crash_safety_test)
set_tests_properties(desktop_crash_safety PROPERTIES LABELS no-sanitize ENVIRONMENT LC_ALL=C)

quorin_add_test(desktop_vault_tests tests/protected_commands_test.cpp tests/vault_commands_test.cpp)
target_link_libraries(desktop_vault_tests PRIVATE quorin_desktop)

quorin_add_test(desktop_hostile_files_tests tests/hostile_files_test.cpp)
target_link_libraries(desktop_hostile_files_tests PRIVATE quorin_desktop)
target_compile_definitions(desktop_hostile_files_tests PRIVATE QUORIN_IPC_TOOL="$<TARGET_FILE:quorin-ipc>")
add_dependencies(desktop_hostile_files_tests quorin-ipc)

quorin_add_test(desktop_folder_tests
  tests/assets_test.cpp
  tests/settings_test.cpp
  tests/listing_test.cpp
  tests/graph_test.cpp
  tests/daily_test.cpp)
target_link_libraries(desktop_folder_tests PRIVATE quorin_desktop)

# libFuzzer targets for the IPC text path, built and run by scripts/run-fuzz.sh.
if(QUORIN_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  foreach(name ipc_text_fuzz)
    add_executable(desktop_${name} fuzz/${name}.cpp)
    target_link_libraries(desktop_${name} PRIVATE quorin_desktop)
    target_compile_options(desktop_${name} PRIVATE -fsanitize=fuzzer,address)
    target_link_options(desktop_${name} PRIVATE -fsanitize=fuzzer,address)
    set_target_properties(desktop_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    configure_file(fuzz/${name}.dict ${CMAKE_BINARY_DIR}/fuzz/desktop_${name}.dict COPYONLY)
  endforeach()
endif()
