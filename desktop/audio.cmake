# Sound: the audio thread plays through SDL2 and SDL2_mixer; vocal separation comes from audiosep.
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2 SDL2_mixer)
target_link_libraries(quorin_desktop PUBLIC PkgConfig::SDL2)

quorin_add_test(desktop_audio_tests
  tests/audio_thread_test.cpp
  tests/audio_output_sdl_test.cpp
  tests/audio_separation_test.cpp
)
target_link_libraries(desktop_audio_tests PRIVATE quorin_desktop quorin_audiosep_testkit quorin_audiosep_lsan)
