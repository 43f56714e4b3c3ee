#pragma once
// The options the web view's environment is made with. The page is served from the program's own
// scheme, which WebView2 navigates to, and raises WebResourceRequested for, only once the
// environment has been given its registration; registered as secure with a host, the page is a
// secure context whose origin is the asset origin the bridge answers. mingw has no WRL classes,
// so the options and the registration are COM objects of our own.
#include <windows.h>

#include <WebView2.h>

#include "platform/windows/handles.h"

namespace vantrel::shell::webview2 {

// Options registering the asset scheme: secure, with a host, and open to requests that carry the
// asset origin (the page's module scripts are fetched with it).
platform::windows::ComPtr<ICoreWebView2EnvironmentOptions> asset_scheme_options();

}  // namespace vantrel::shell::webview2
