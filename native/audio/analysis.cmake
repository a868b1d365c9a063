# Decoded-audio cache and analysis.
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
target_sources(pelmoran_audio PRIVATE audio_cache.cpp audio_analysis.cpp audio_decoder.cpp waveform.cpp)
target_link_libraries(pelmoran_audio PRIVATE PkgConfig::SNDFILE PUBLIC pelmoran_runtime)
# The per-sample loops (float to 16-bit conversion, block peaks) run over every sample of a file;
# GCC vectorises them at -O2 only with a cheaper cost model and without assuming that floating-point
# operations may trap (nothing here uses floating-point exceptions).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set_source_files_properties(audio_decoder.cpp waveform.cpp PROPERTIES
                              COMPILE_OPTIONS "-fno-trapping-math;-fvect-cost-model=cheap")
endif()

if(PELMORAN_BUILD_TESTS)
  pelmoran_test(pelmoran_audio_analysis_tests
                SOURCES tests/waveform_test.cpp tests/audio_decoder_test.cpp tests/audio_analysis_test.cpp
                        tests/resampled_audio_test.cpp tests/audio_fixtures.cpp
                LIBS pelmoran_audio PkgConfig::SNDFILE)
endif()
