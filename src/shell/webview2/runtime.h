#pragma once
// Whether this machine has the WebView2 runtime the program's windows need.
#include <cstdint>
#include <expected>
#include <string>

namespace vantrel::shell::webview2 {

// The version of the installed runtime the loader would start, or the loader's HRESULT when it
// finds none.
std::expected<std::string, std::uint32_t> installed_runtime_version();

// What the user is told when the runtime cannot be started: the failure and where to get it.
std::string missing_runtime_message(std::uint32_t hresult);

// Where a window's web view could not be had, or was lost for good.
struct WebViewFailure {
    enum class Stage {
        Runtime,        // the environment: no runtime could be started
        Controller,     // the web view in its window
        Page,           // the view's set-up for the page: the bridge script, the connection
        BrowserEnded,   // the runtime's browser process ended under a running view
    };
    Stage stage;
    std::uint32_t hresult;
};

// What the user is told when the program cannot go on for `failure`.
std::string web_view_failure_message(const WebViewFailure& failure);

}  // namespace vantrel::shell::webview2
