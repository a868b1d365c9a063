# Decoded-audio cache and analysis.
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
target_sources(pelmoran_audio PRIVATE audio_cache.cpp audio_analysis.cpp audio_decoder.cpp waveform.cpp)
target_link_libraries(pelmoran_audio PRIVATE PkgConfig::SNDFILE)

if(PELMORAN_BUILD_TESTS)
  pelmoran_test(pelmoran_audio_analysis_tests
                SOURCES tests/waveform_test.cpp tests/audio_decoder_test.cpp tests/audio_analysis_test.cpp
                        tests/audio_fixtures.cpp
                LIBS pelmoran_audio PkgConfig::SNDFILE)
endif()
