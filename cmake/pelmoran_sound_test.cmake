# A GoogleTest executable whose tests play real sound on a private PulseAudio. They take the
# "pulse_sound" lock, so ctest runs them one at a time: eight sound servers at once starved
# each other on a loaded machine. Other tests still run beside them.
include_guard(GLOBAL)

function(pelmoran_sound_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} pelmoran_test_pulse GTest::gtest GTest::gmock GTest::gtest_main)
  pelmoran_warnings(${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120 RESOURCE_LOCK pulse_sound)
endfunction()
