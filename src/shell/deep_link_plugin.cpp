#include "shell/deep_link_plugin.h"

#include <algorithm>
#include <cctype>

#include "shell/app.h"
#include "shell/program_plugins.h"

namespace vantrel::shell {
namespace {

void add_schemes(const nlohmann::json& entry, std::vector<std::string>& schemes) {
    if (!entry.is_object() || !entry.contains("schemes") || !entry["schemes"].is_array()) return;
    for (const auto& scheme : entry["schemes"]) {
        if (!scheme.is_string()) continue;
        // A scheme is compared as the URL parser writes it: in lower case.
        std::string text = scheme.get<std::string>();
        std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        schemes.push_back(std::move(text));
    }
}

}  // namespace

ShellResult<void> DeepLinkPlugin::initialize(const AppHandle& app, const nlohmann::json& settings) {
    if (settings.is_object() && settings.contains("desktop")) {
        const auto& desktop = settings["desktop"];
        if (desktop.is_array()) {
            for (const auto& entry : desktop) add_schemes(entry, schemes_);
        } else {
            add_schemes(desktop, schemes_);
        }
    }
    take_arguments(app, app.backend().invocation().args);
    return {};
}

bool DeepLinkPlugin::handle(std::string_view command, Invoke& invoke) {
    if (command != "get_current") return false;
    const auto urls = current();
    if (urls.empty()) return invoke.resolver.resolve(nullptr), true;
    nlohmann::json texts = nlohmann::json::array();
    for (const auto& url : urls) texts.push_back(url.text());
    invoke.resolver.resolve(texts);
    return true;
}

std::vector<Url> DeepLinkPlugin::current() const {
    std::lock_guard lock(mutex_);
    return current_;
}

void DeepLinkPlugin::take_arguments(const AppHandle& app, const std::vector<std::string>& args) {
    if (args.size() != 2) return;
    auto url = Url::parse(args[1]);
    if (!url || std::ranges::find(schemes_, url->scheme()) == schemes_.end()) return;
    {
        std::lock_guard lock(mutex_);
        current_ = {*url};
    }
    app.emit(DEEP_LINK_EVENT, nlohmann::json::array({url->text()}));
}

void DeepLinkPlugin::on_open_url(const AppHandle& app, std::function<void(const nlohmann::json&)> handler) const {
    app.listen(DEEP_LINK_EVENT, std::move(handler));
}

std::unique_ptr<Plugin> make_deep_link_plugin() { return std::make_unique<DeepLinkPlugin>(); }

}  // namespace vantrel::shell
