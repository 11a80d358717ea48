# The AI provider client (libcurl, opened on the first request, so only its headers are needed to
# build; no GTK) and its tests. Included from the desktop build.
find_package(CURL REQUIRED)
pkg_check_modules(CPP_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)

set(QUORIN_DESKTOP_DIR ${CMAKE_CURRENT_LIST_DIR}/../..)

add_library(quorin_ai STATIC
  ${CMAKE_CURRENT_LIST_DIR}/curl_library.cpp
  ${CMAKE_CURRENT_LIST_DIR}/http.cpp
  ${CMAKE_CURRENT_LIST_DIR}/provider_request.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reply.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/chat.cpp
)
target_include_directories(quorin_ai PUBLIC ${QUORIN_DESKTOP_DIR}/src)
target_include_directories(quorin_ai PUBLIC ${CURL_INCLUDE_DIRS})
target_link_libraries(quorin_ai PUBLIC quorin_base nlohmann_json::nlohmann_json ${CMAKE_DL_LIBS})

# Local provider stand-ins, shared by the tests and the benchmarks.
add_library(quorin_ai_fake_servers STATIC ${QUORIN_DESKTOP_DIR}/tests/ai_fake_servers.cpp)
target_include_directories(quorin_ai_fake_servers PUBLIC ${QUORIN_DESKTOP_DIR}/tests)
target_link_libraries(quorin_ai_fake_servers PUBLIC quorin_ai PkgConfig::CPP_HTTPLIB)

quorin_add_test(ai_client_tests
  ${QUORIN_DESKTOP_DIR}/tests/ai_request_test.cpp
  ${QUORIN_DESKTOP_DIR}/tests/ai_stream_test.cpp
  ${QUORIN_DESKTOP_DIR}/tests/ai_chat_test.cpp
)
target_link_libraries(ai_client_tests PRIVATE quorin_ai quorin_ai_fake_servers)

# The commands through the real dispatcher (quorin_desktop holds the command layer).
quorin_add_test(ai_commands_tests ${QUORIN_DESKTOP_DIR}/tests/ai_commands_test.cpp)
target_link_libraries(ai_commands_tests PRIVATE quorin_desktop quorin_ai_fake_servers)
