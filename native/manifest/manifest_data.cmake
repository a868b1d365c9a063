# Permission sets of the framework's commands, the page's command grants, the command authority
# and the admission of page calls.
add_library(pelmoran_manifest_data
  permission_manifest.cpp core_permission_sets.cpp plugin_permission_sets.cpp
  wildcard_pattern.cpp command_grants.cpp command_authority.cpp call_admission.cpp)
target_link_libraries(pelmoran_manifest_data PUBLIC pelmoran_core)
pelmoran_warnings(pelmoran_manifest_data)

if(PELMORAN_BUILD_TESTS)
  pelmoran_test(pelmoran_manifest_data_tests
    SOURCES tests/permission_sets_test.cpp tests/command_grants_test.cpp tests/call_admission_test.cpp
    LIBS pelmoran_manifest_data)
endif()
