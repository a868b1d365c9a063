# Playback sessions, the live filter chain and the spectrum feed.
target_sources(pelmoran_audio PRIVATE
  biquad.cpp
  noise_gate.cpp
  fft_emitter.cpp
  fft_feed.cpp
  dynamic_filter.cpp
  playback_sessions.cpp
  resampled_audio.cpp
  session_threads.cpp)
target_link_libraries(pelmoran_audio PUBLIC pelmoran_fft pelmoran_console)

if(PELMORAN_BUILD_TESTS)
  pelmoran_test(pelmoran_playback_tests
    SOURCES tests/dynamic_filter_test.cpp tests/fft_feed_test.cpp tests/playback_sessions_test.cpp
      tests/session_threads_test.cpp
    LIBS pelmoran_audio pelmoran_webview_core)
  # The test tables use designated initializers that name only the settings a case sets.
  target_compile_options(pelmoran_playback_tests PRIVATE -Wno-missing-field-initializers)

  # End to end on a private PulseAudio with a null sink; a few seconds of real sound per test.
  include(${PROJECT_SOURCE_DIR}/cmake/pelmoran_sound_test.cmake)
  pelmoran_sound_test(pelmoran_playback_e2e_tests
    SOURCES tests/playback_e2e_test.cpp
    LIBS pelmoran_audio PkgConfig::SNDFILE)
  target_compile_options(pelmoran_playback_e2e_tests PRIVATE -Wno-missing-field-initializers)

  # The heard signal on null sinks: resampling, channels on a mono sink, no sink.
  pkg_check_modules(SIGNAL_FFTW3F REQUIRED IMPORTED_TARGET fftw3f)
  pelmoran_sound_test(pelmoran_playback_signal_tests
    SOURCES tests/playback_signal_e2e_test.cpp
    LIBS pelmoran_audio PkgConfig::SIGNAL_FFTW3F)
  target_compile_options(pelmoran_playback_signal_tests PRIVATE -Wno-missing-field-initializers)
endif()
