#pragma once
// Where a window's web view comes from: the WebView2 environment, made through the SDK's loader
// in the program, or by a test's fake through the same seam.
#include <windows.h>

#include <WebView2.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel::shell::webview2 {

// Starts making an environment whose browser data lives in `user_data_folder`, with `options`.
// The handler runs later on the calling thread's message loop with the outcome, unless the call
// itself fails, in which case its HRESULT is the answer and the handler may never run.
using EnvironmentFactory = std::function<HRESULT(const std::wstring& user_data_folder, ICoreWebView2EnvironmentOptions* options,
                                                 ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler)>;

// The SDK's loader with the installed runtime.
EnvironmentFactory installed_runtime_environment();

// The web view's data folder: "EBWebView" in the program's folder (named by its identifier) in
// the user's local application-data folder; none when the system names no such folder.
std::optional<std::filesystem::path> user_data_folder(std::string_view identifier);

}  // namespace vantrel::shell::webview2
