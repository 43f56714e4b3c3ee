# Updates on Windows: the release manifest and the package fetched over WinHTTP with the system's
# certificate checks and verified by the libsodium verifier, by the same fetch code as on Linux;
# tested against the release stand-in that the lane runs on the Linux side.
add_library(vantrel_updater_fetch STATIC
  ${PROJECT_SOURCE_DIR}/src/updater/https_client_winhttp.cpp
  ${PROJECT_SOURCE_DIR}/src/updater/https_url.cpp
  ${PROJECT_SOURCE_DIR}/src/updater/manifest.cpp
  ${PROJECT_SOURCE_DIR}/src/updater/release_fetch.cpp
  ${PROJECT_SOURCE_DIR}/src/json/bounded_parse.cpp
  ${PROJECT_SOURCE_DIR}/src/shell/semantic_version.cpp
  ${PROJECT_SOURCE_DIR}/src/shell/url.cpp
)
target_link_libraries(vantrel_updater_fetch PUBLIC vantrel_update_signature vantrel_platform_windows PRIVATE winhttp)

vantrel_windows_test(update_fetch_test
  ${PROJECT_SOURCE_DIR}/tests/windows/update_fetch_test.cpp
  ${PROJECT_SOURCE_DIR}/tests/updater/support/test_signer.cpp
  ${PROJECT_SOURCE_DIR}/tests/updater/support/test_signer_sodium.cpp
)
target_include_directories(update_fetch_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/updater)
target_link_libraries(update_fetch_test PRIVATE vantrel_updater_fetch crypt32 ws2_32)
vantrel_beside_sdk_dlls(update_fetch_test)
