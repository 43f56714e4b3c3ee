# The Windows lane: the Win32 platform code, the parts of the core it needs, and its tests, all
# cross-compiled with the mingw-w64 toolchain and run by ctest under Wine. The network core and the
# shell stay out: Debian ships no mingw builds of their libraries.
find_package(Threads REQUIRED)

include(HostHeaders)
vantrel_host_headers(vantrel_nlohmann_json ${CMAKE_BINARY_DIR}/host-headers nlohmann json.hpp)
add_library(nlohmann_json::nlohmann_json ALIAS vantrel_nlohmann_json)

# GoogleTest from Debian's sources, built with the same toolchain. Our warning flags are not
# imposed on it.
set(VANTREL_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest source tree")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${VANTREL_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
foreach(target gtest gtest_main gmock gmock_main)
  if(TARGET ${target})
    set_property(TARGET ${target} PROPERTY COMPILE_OPTIONS "")
  endif()
endforeach()
include(GoogleTest)

# The slice of the core that the Win32 code builds on: state (errors), diagnostics, UTF-8, and the
# neutral parts of the shortcut and hand-over pieces.
add_library(vantrel_core STATIC
  ${PROJECT_SOURCE_DIR}/src/state.cpp
  ${PROJECT_SOURCE_DIR}/src/diagnostics.cpp
  ${PROJECT_SOURCE_DIR}/src/text/utf8.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/global_shortcuts.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/invocation.cpp
  ${PROJECT_SOURCE_DIR}/src/json/sax_reader.cpp
)
target_include_directories(vantrel_core PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(vantrel_core PUBLIC vantrel_nlohmann_json Threads::Threads)

add_subdirectory(${PROJECT_SOURCE_DIR}/src/platform/windows ${CMAKE_BINARY_DIR}/src/platform/windows)
# Screen capture: the neutral road from src/screen (frame packing, path order, the command) with
# the Windows grabbers, the WIC JPEG encoder and crypt32's Base64 in place of the Linux ones.
add_library(vantrel_screen STATIC
  ${PROJECT_SOURCE_DIR}/src/screen/frame.cpp
  ${PROJECT_SOURCE_DIR}/src/screen/desktop_image.cpp
  ${PROJECT_SOURCE_DIR}/src/screen/capture.cpp
  ${PROJECT_SOURCE_DIR}/src/commands/screen.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/windows/screen_capture.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/windows/screen_capture_dxgi.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/windows/screen_capture_gdi.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/windows/screen_capture_base64.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/windows/jpeg_wic.cpp
)
target_link_libraries(vantrel_screen
  PUBLIC vantrel_platform_windows
  PRIVATE user32 gdi32 d3d11 dxgi windowscodecs ole32 oleaut32 crypt32 uuid)
# The sign-in token file: its record, its reader and the file operations, on the Roaming folder
# and DPAPI.
add_library(vantrel_token_store STATIC
  ${PROJECT_SOURCE_DIR}/src/commands/auth_tokens.cpp
  ${PROJECT_SOURCE_DIR}/src/commands/token_file.cpp
)
target_link_libraries(vantrel_token_store PUBLIC vantrel_platform_windows)
add_subdirectory(${PROJECT_SOURCE_DIR}/tests/windows ${CMAKE_BINARY_DIR}/tests/windows)

# ---- audio capture: the capture loops and conversions on the WASAPI backends, and their tests
add_library(vantrel_capture_windows STATIC
  ${PROJECT_SOURCE_DIR}/src/audio/channel.cpp
  ${PROJECT_SOURCE_DIR}/src/audio/processing.cpp
  ${PROJECT_SOURCE_DIR}/src/audio/mic.cpp
  ${PROJECT_SOURCE_DIR}/src/audio/system.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/windows/default_endpoint_watch.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/windows/wasapi_input.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/windows/wasapi_loopback.cpp
)
target_include_directories(vantrel_capture_windows PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(vantrel_capture_windows PUBLIC vantrel_platform_windows PRIVATE ole32 uuid ksuser)
vantrel_windows_test(wasapi_test ${PROJECT_SOURCE_DIR}/tests/windows/wasapi_test.cpp)
target_link_libraries(wasapi_test PRIVATE vantrel_capture_windows)

# ---- updates: the installer launcher and the update waiter, tested with a stand-in installer
add_library(vantrel_updater_windows STATIC ${PROJECT_SOURCE_DIR}/src/updater/windows/installer_launcher.cpp)
target_include_directories(vantrel_updater_windows PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(vantrel_updater_windows PUBLIC vantrel_platform_windows)
add_executable(vantrel-update-waiter ${PROJECT_SOURCE_DIR}/src/updater/windows/update_waiter_main.cpp)
target_include_directories(vantrel-update-waiter PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(vantrel-update-waiter PRIVATE shell32)
add_executable(standin_installer ${PROJECT_SOURCE_DIR}/tests/windows/standin_installer_main.cpp)
add_executable(installer_launcher_test ${PROJECT_SOURCE_DIR}/tests/windows/installer_launcher_test.cpp)
target_link_libraries(installer_launcher_test PRIVATE vantrel_updater_windows GTest::gtest)
# The waiter and the stand-in sit beside the test, where it looks for them.
set_target_properties(vantrel-update-waiter standin_installer installer_launcher_test PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/updates)
add_dependencies(installer_launcher_test vantrel-update-waiter standin_installer)
vantrel_windows_cases(installer_launcher_test)

include(WindowsSpeech)
include(WindowsProgram)
include(WindowsUpdates)
