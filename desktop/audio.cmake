# Sound: the audio thread plays through SDL2, opened on first use (only its
# headers are needed to build); vocal separation comes from audiosep.
pkg_check_modules(SDL2 REQUIRED sdl2)
target_include_directories(quorin_desktop PUBLIC ${SDL2_INCLUDE_DIRS})
target_compile_options(quorin_desktop PUBLIC ${SDL2_CFLAGS_OTHER})
target_link_libraries(quorin_desktop PUBLIC ${CMAKE_DL_LIBS})

quorin_add_test(desktop_audio_tests
  tests/audio_thread_test.cpp
  tests/audio_output_sdl_test.cpp
  tests/audio_separation_test.cpp
)
target_link_libraries(desktop_audio_tests PRIVATE quorin_desktop quorin_audiosep_testkit quorin_audiosep_lsan)
