#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/plugin.h"

namespace vantrel::shell {

// The URLs the shell plugin's open command accepts: "mailto:" or "tel:" followed by a word
// character, or "http://" / "https://" followed by a word character.
bool shell_open_allows(std::string_view url);

using SecondInstanceCallback = std::function<void(const AppHandle&, std::vector<std::string> args, std::string cwd)>;

std::unique_ptr<Plugin> make_shell_plugin(UrlOpener opener);
std::unique_ptr<Plugin> make_deep_link_plugin();
std::unique_ptr<Plugin> make_single_instance_plugin(SecondInstanceCallback callback);
std::unique_ptr<Plugin> make_process_plugin();

}  // namespace vantrel::shell
