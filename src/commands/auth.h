#pragma once
// The page's sign-in token commands.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "state.h"

namespace vantrel::commands {

// {"access_token": …, "refresh_token": …}, or null when there is no token file.
Result<nlohmann::json> get_auth_tokens();
Result<> save_auth_tokens(const std::string& access_token, const std::string& refresh_token);
Result<> clear_auth_tokens();
// The sign-in callback URL the program was started with, once; none after that.
std::optional<std::string> take_pending_deep_link(AppState& state);

}  // namespace vantrel::commands
