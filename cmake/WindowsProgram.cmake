# The Windows program vantrel.exe: the Windows start-up around the configured main window and its
# WebView2 web view, on the SDKs restored from NuGet; and its tests.
include(WindowsSdks)
include(ProgramConfig)

# The shell's core (builder, bridge, events, asset server, page-message checks) as on Linux, with
# libsodium for the bridge key and Brotli's decoder for the page.
set(_vantrel_shell ${PROJECT_SOURCE_DIR}/src/shell)
add_library(vantrel_shell_core STATIC
  ${PROJECT_SOURCE_DIR}/src/json/bounded_parse.cpp
)
foreach(source app args asset_server bridge_key bridge_key_sodium bridge_script command_pool core_plugins
               deep_link_plugin event_bus global_shortcut_plugin invoke navigation_policy page_documents
               page_message permissions program_file program_plugins semantic_version single_instance_plugin
               url window)
  target_sources(vantrel_shell_core PRIVATE ${_vantrel_shell}/${source}.cpp)
endforeach()
target_include_directories(vantrel_shell_core PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR})
target_link_libraries(vantrel_shell_core PUBLIC vantrel_core vantrel_brotli_decoder PRIVATE vantrel_sodium)

include(PageAssets)
vantrel_embed_page(vantrel_page_assets ${PROJECT_SOURCE_DIR}/web/dist page_assets)

vantrel_windows_test(shell_core_test ${PROJECT_SOURCE_DIR}/tests/windows/shell_core_test.cpp)
target_link_libraries(shell_core_test PRIVATE vantrel_shell_core vantrel_page_assets)
vantrel_beside_sdk_dlls(shell_core_test)

add_library(vantrel_shell_webview2 STATIC
  ${PROJECT_SOURCE_DIR}/src/shell/webview2/environment.cpp
  ${PROJECT_SOURCE_DIR}/src/shell/webview2/environment_options.cpp
  ${PROJECT_SOURCE_DIR}/src/shell/webview2/host_window.cpp
  ${PROJECT_SOURCE_DIR}/src/shell/webview2/open_url.cpp
  ${PROJECT_SOURCE_DIR}/src/shell/webview2/page_connection.cpp
  ${PROJECT_SOURCE_DIR}/src/shell/webview2/runtime.cpp
  ${PROJECT_SOURCE_DIR}/src/shell/webview2/web_resource.cpp
  ${PROJECT_SOURCE_DIR}/src/shell/webview2/webview2_backend.cpp
  ${PROJECT_SOURCE_DIR}/src/shell/webview2/webview2_window.cpp
  ${PROJECT_SOURCE_DIR}/src/shell/webview2/window_icon.cpp
  ${PROJECT_SOURCE_DIR}/src/shell/webview2/window_web_view.cpp
)
target_include_directories(vantrel_shell_webview2 PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(vantrel_shell_webview2 PUBLIC vantrel_platform_windows vantrel_shell_core vantrel_webview2_sdk PRIVATE user32 gdi32 dwmapi shell32 shlwapi)

vantrel_windows_test(web_resource_test ${PROJECT_SOURCE_DIR}/tests/windows/web_resource_test.cpp)
target_link_libraries(web_resource_test PRIVATE vantrel_shell_webview2 vantrel_page_assets)
vantrel_beside_sdk_dlls(web_resource_test)

# The program and the test that starts it share a folder, with the SDK DLLs beside them. Its
# start-up, set-up hook, command table and commands are the Linux program's, on the Windows
# libraries of the lane.
set(VANTREL_WINDOWS_PROGRAM_DIR ${CMAKE_BINARY_DIR}/program)
# Its application manifest, version and icon go in as resources, compiled by mingw's windres,
# which reports no dependency on the files the script names.
enable_language(RC)
# The icon Explorer shows, drawn from the same picture as the committed PNGs at the sizes a
# program's icon comes in, each image kept as PNG.
find_program(VANTREL_RSVG_CONVERT rsvg-convert REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(_vantrel_icon_dir ${CMAKE_CURRENT_BINARY_DIR}/program_icon)
set(_vantrel_icon_draws)
set(_vantrel_icon_images)
foreach(size 32 16 24 48 64 256)
  list(APPEND _vantrel_icon_draws COMMAND ${VANTREL_RSVG_CONVERT} --width ${size} --height ${size} --format png
       --output ${_vantrel_icon_dir}/${size}.png ${PROJECT_SOURCE_DIR}/icons/icon.svg)
  list(APPEND _vantrel_icon_images ${_vantrel_icon_dir}/${size}.png)
endforeach()
add_custom_command(OUTPUT ${_vantrel_icon_dir}/vantrel.ico
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_vantrel_icon_dir}
  ${_vantrel_icon_draws}
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/make-ico.py ${_vantrel_icon_dir}/vantrel.ico ${_vantrel_icon_images}
  DEPENDS ${PROJECT_SOURCE_DIR}/icons/icon.svg ${PROJECT_SOURCE_DIR}/tools/make-ico.py
  COMMENT "Drawing vantrel.ico"
  VERBATIM)
add_executable(vantrel WIN32 ${PROJECT_SOURCE_DIR}/src/main_windows.cpp ${PROJECT_SOURCE_DIR}/src/main_windows.rc)
set_source_files_properties(${PROJECT_SOURCE_DIR}/src/main_windows.rc PROPERTIES
  OBJECT_DEPENDS "${PROJECT_SOURCE_DIR}/src/main_windows.manifest;${_vantrel_icon_dir}/vantrel.ico"
  INCLUDE_DIRECTORIES ${_vantrel_icon_dir}
  COMPILE_DEFINITIONS "VANTREL_VERSION_MAJOR=${PROJECT_VERSION_MAJOR};VANTREL_VERSION_MINOR=${PROJECT_VERSION_MINOR};VANTREL_VERSION_PATCH=${PROJECT_VERSION_PATCH}")
foreach(source lib builder_assembly command_table context_thread program_exit program_platform_windows startup_context
               app_context bring_forward deep_links shortcuts transparent_background
               commands/window commands/audio commands/system_audio commands/permission commands/transcript commands/auth
               updater/updater_plugin)
  target_sources(vantrel PRIVATE ${PROJECT_SOURCE_DIR}/src/${source}.cpp)
endforeach()
target_compile_definitions(vantrel PRIVATE "VANTREL_PROJECT_RESOURCES=\"${PROJECT_SOURCE_DIR}/resources\"")
target_link_options(vantrel PRIVATE -municode)
target_link_libraries(vantrel PRIVATE
  vantrel_shell_webview2 vantrel_shell_core vantrel_page_assets vantrel_config
  vantrel_speech vantrel_capture_windows vantrel_screen vantrel_token_store
  vantrel_updater_fetch vantrel_updater_windows)
set_target_properties(vantrel PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VANTREL_WINDOWS_PROGRAM_DIR})
vantrel_beside_sdk_dlls(vantrel)
# An update's installer is started by the waiter beside the program, once the program has ended.
add_dependencies(vantrel vantrel-update-waiter)
add_custom_command(TARGET vantrel POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:vantrel-update-waiter> ${VANTREL_WINDOWS_PROGRAM_DIR})

# Starts system audio from the package that scripts/package-windows makes, once the lane has
# unpacked it onto the Wine prefix's C: drive.
vantrel_windows_test(packaged_program_test
  ${PROJECT_SOURCE_DIR}/tests/windows/packaged_program_test.cpp
  ${PROJECT_SOURCE_DIR}/src/commands/audio.cpp
  ${PROJECT_SOURCE_DIR}/src/commands/system_audio.cpp
)
target_compile_definitions(packaged_program_test PRIVATE "VANTREL_PROJECT_RESOURCES=\"${PROJECT_SOURCE_DIR}/resources\"")
target_include_directories(packaged_program_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/windows)
target_link_libraries(packaged_program_test PRIVATE vantrel_shell_core vantrel_speech)
vantrel_beside_sdk_dlls(packaged_program_test)

vantrel_windows_test(webview2_runtime_test ${PROJECT_SOURCE_DIR}/tests/windows/webview2_runtime_test.cpp)
target_link_libraries(webview2_runtime_test PRIVATE vantrel_shell_webview2)
vantrel_beside_sdk_dlls(webview2_runtime_test)

vantrel_windows_test(program_test ${PROJECT_SOURCE_DIR}/tests/windows/program_test.cpp)
set_target_properties(program_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VANTREL_WINDOWS_PROGRAM_DIR})
target_link_libraries(program_test PRIVATE vantrel_config version)
add_dependencies(program_test vantrel)

# Update signatures: the minisign verifier on libsodium, checked by the same cases as on Linux.
add_library(vantrel_update_signature STATIC
  ${PROJECT_SOURCE_DIR}/src/updater/minisign.cpp
  ${PROJECT_SOURCE_DIR}/src/updater/signature_crypto_sodium.cpp
)
target_include_directories(vantrel_update_signature PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(vantrel_update_signature PUBLIC vantrel_sodium)

set(_vantrel_updater_tests ${PROJECT_SOURCE_DIR}/tests/updater)
vantrel_windows_test(minisign_test
  ${_vantrel_updater_tests}/minisign_test.cpp
  ${_vantrel_updater_tests}/support/test_signer.cpp
  ${_vantrel_updater_tests}/support/test_signer_sodium.cpp
)
target_include_directories(minisign_test PRIVATE ${_vantrel_updater_tests})
target_link_libraries(minisign_test PRIVATE vantrel_update_signature)
vantrel_beside_sdk_dlls(minisign_test)

vantrel_windows_test(document_answers_test ${PROJECT_SOURCE_DIR}/tests/windows/document_answers_test.cpp)
target_include_directories(document_answers_test PRIVATE ${PROJECT_SOURCE_DIR}/src)

vantrel_windows_test(page_connection_test ${PROJECT_SOURCE_DIR}/tests/windows/page_connection_test.cpp)
target_include_directories(page_connection_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/windows)
target_link_libraries(page_connection_test PRIVATE vantrel_shell_webview2 vantrel_page_assets)
vantrel_beside_sdk_dlls(page_connection_test)

vantrel_windows_test(webview2_backend_test
  ${PROJECT_SOURCE_DIR}/tests/windows/webview2_backend_test.cpp
  ${PROJECT_SOURCE_DIR}/src/app_context.cpp
)
target_include_directories(webview2_backend_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/windows)
target_link_libraries(webview2_backend_test PRIVATE vantrel_shell_webview2 vantrel_page_assets vantrel_config)
vantrel_beside_sdk_dlls(webview2_backend_test)
