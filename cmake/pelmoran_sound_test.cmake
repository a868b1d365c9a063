# A GoogleTest executable whose tests play real sound on a private PulseAudio. They carry the label
# "sound", the only tests the runners may retry (a starved sound server glitches; a real fault fails
# every time), and take the "pulse_sound" lock, so ctest runs them one at a time: eight sound
# servers at once starved each other on a loaded machine. Other tests still run beside them.
# ONLY <gtest filter>: just the matching tests meet a sound server; the others are plain tests.
include_guard(GLOBAL)

function(pelmoran_sound_test name)
  cmake_parse_arguments(T "" "ONLY" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} pelmoran_test_pulse GTest::gtest GTest::gmock GTest::gtest_main)
  pelmoran_warnings(${name})
  if(T_ONLY)
    gtest_discover_tests(${name} TEST_FILTER "-${T_ONLY}" DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
    set(sound_filter TEST_FILTER "${T_ONLY}")
  endif()
  gtest_discover_tests(${name} ${sound_filter} DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 120 RESOURCE_LOCK pulse_sound LABELS sound)
endfunction()
