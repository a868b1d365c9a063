# AppContext: identity, main window, build settings, bundle icons, updater settings, package
# facts and the window icon.
set(PELMORAN_UPDATER_ENDPOINT "https://updates.pelmoran.invalid/api/updater/play" CACHE STRING
    "The update service address (HTTPS, path /api/updater/play)")
# base64 of the two-line minisign public-key file of the project's update signing key.
set(PELMORAN_UPDATER_PUBKEY
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNjE2N0U4MUVGNTdCNUU5QgpSV1NiWG52MUh1aG5ZWElKOWxYR1JzOTdUWDNUQzU3VC9JdElnTnBOZnJhZlBZZXA2QVBrRnNwWgo="
    CACHE STRING "base64 of the minisign public-key file that update signatures are checked against")
string(LENGTH "${PELMORAN_UPDATER_PUBKEY}" pubkey_length)
if(NOT pubkey_length EQUAL 152)
  message(FATAL_ERROR "PELMORAN_UPDATER_PUBKEY must be 152 characters (base64 of a minisign public-key file)")
endif()
if(NOT PELMORAN_UPDATER_ENDPOINT MATCHES "^https://[^/]+/api/updater/play$")
  message(FATAL_ERROR "PELMORAN_UPDATER_ENDPOINT must be one https:// address ending in /api/updater/play")
endif()

# The window icon's bytes as a C++ array, regenerated when the icon changes.
set(icon_rgba ${CMAKE_CURRENT_SOURCE_DIR}/icons/32x32.rgba)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${icon_rgba})
file(READ ${icon_rgba} icon_hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," icon_bytes "${icon_hex}")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/window_icon.cpp CONTENT
"// Generated from native/manifest/icons/32x32.rgba. Do not edit.
#include \"manifest/window_icon.h\"

namespace pelmoran::manifest {
namespace {
constexpr std::uint8_t kRgba[] = {${icon_bytes}};
static_assert(sizeof kRgba == kWindowIconSize * kWindowIconSize * 4);
}  // namespace
std::span<const std::uint8_t> window_icon_rgba() { return kRgba; }
}  // namespace pelmoran::manifest
")

add_library(pelmoran_app_context app_context.cpp ${CMAKE_BINARY_DIR}/generated/window_icon.cpp)
target_link_libraries(pelmoran_app_context PUBLIC pelmoran_core pelmoran_semantic_version pelmoran_assets pelmoran_manifest_data)
target_compile_definitions(pelmoran_app_context PRIVATE
  PELMORAN_UPDATER_ENDPOINT="${PELMORAN_UPDATER_ENDPOINT}" PELMORAN_UPDATER_PUBKEY="${PELMORAN_UPDATER_PUBKEY}")
pelmoran_warnings(pelmoran_app_context)

if(PELMORAN_BUILD_TESTS)
  pelmoran_test(pelmoran_app_context_tests SOURCES tests/app_context_test.cpp LIBS pelmoran_app_context sodium)
endif()
