#include "shell/webview2/environment.h"

#include "platform/known_folders.h"

namespace vantrel::shell::webview2 {

EnvironmentFactory installed_runtime_environment() {
    return [](const std::wstring& user_data_folder, ICoreWebView2EnvironmentOptions* options,
              ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
        return CreateCoreWebView2EnvironmentWithOptions(nullptr, user_data_folder.c_str(), options, handler);
    };
}

std::optional<std::filesystem::path> user_data_folder(std::string_view identifier) {
    auto local = platform::local_app_data_dir();
    if (!local) return std::nullopt;
    return *local / std::filesystem::path(std::u8string(identifier.begin(), identifier.end())) / "EBWebView";
}

}  // namespace vantrel::shell::webview2
