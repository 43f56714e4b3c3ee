#include "shell/webview2/runtime.h"

#include <windows.h>

#include <WebView2.h>

#include "platform/windows/failure_text.h"
#include "platform/windows/handles.h"
#include "platform/windows/text.h"

namespace vantrel::shell::webview2 {

std::expected<std::string, std::uint32_t> installed_runtime_version() {
    LPWSTR raw = nullptr;
    const HRESULT result = GetAvailableCoreWebView2BrowserVersionString(nullptr, &raw);
    const platform::windows::CoTaskMemory<wchar_t> version(raw);
    if (FAILED(result)) return std::unexpected(static_cast<std::uint32_t>(result));
    // The loader answers S_OK with no version when it finds no runtime at all.
    if (version == nullptr) return std::unexpected(static_cast<std::uint32_t>(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)));
    return platform::windows::to_utf8(version.get());
}

std::string missing_runtime_message(std::uint32_t hresult) {
    return "Vantrel needs the Microsoft Edge WebView2 runtime, which could not be started: " +
           platform::windows::failure_text(hresult) +
           ". Windows 10 and 11 usually have it; it can be installed from Microsoft's WebView2 download page.";
}

std::string web_view_failure_message(const WebViewFailure& failure) {
    using Stage = WebViewFailure::Stage;
    std::string reason = platform::windows::failure_text(failure.hresult);
    switch (failure.stage) {
        case Stage::Runtime: return missing_runtime_message(failure.hresult);
        case Stage::Controller: return "Vantrel's window could not make its web view: " + reason + ".";
        case Stage::Page: return "Vantrel's page could not be prepared in its web view: " + reason + ".";
        case Stage::BrowserEnded: return "The web view's browser process ended unexpectedly, so Vantrel has to close. Start it again to go on.";
    }
    return reason;
}

}  // namespace vantrel::shell::webview2
