#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/embedded_assets.h"
#include "shell/permissions.h"
#include "shell/semantic_version.h"

namespace vantrel::shell {

struct WindowConfig {
    std::string label;
    bool create = true;
    std::string url;
    std::string title;
    double width = 800;
    double height = 600;
    std::optional<double> min_width;
    std::optional<double> min_height;
    bool transparent = false;
    bool decorations = true;
    bool shadow = true;
    bool always_on_top = false;
    bool content_protected = false;
    bool skip_taskbar = false;
    bool visible = true;
    bool focus = true;
    bool focusable = true;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool center = false;
};

struct PackageInfo {
    std::string name;
    SemanticVersion version;
    std::string authors;
    std::string description;
    std::string package_name;
};

// Everything the shell reads once at start-up; read-only afterwards.
struct AppContext {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::vector<WindowConfig> windows;
    std::string frontend_dist;
    std::string dev_url;
    bool use_dev_server = false;
    std::map<std::string, nlohmann::json> plugin_settings;
    PackageInfo package;
    // A 32 x 32 PNG, shown by window lists and switchers for every window.
    std::span<const std::uint8_t> default_window_icon;
    EmbeddedAssets assets;
    PermissionList permissions;
    // Where "main" starts instead of its configured page; only test builds set it.
    std::string start_url_override;
};

}  // namespace vantrel::shell
