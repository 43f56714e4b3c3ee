#include "commands/auth.h"

#include "commands/token_file.h"

namespace vantrel::commands {

Result<nlohmann::json> get_auth_tokens() {
    const auto tokens = read_token_file();
    if (!tokens) return fail(tokens.error());
    if (!*tokens) return nlohmann::json(nullptr);
    // The keys sort into the payload's order.
    return nlohmann::json{{"access_token", (*tokens)->access_token}, {"refresh_token", (*tokens)->refresh_token}};
}

Result<> save_auth_tokens(const std::string& access_token, const std::string& refresh_token) {
    return write_token_file(access_token, refresh_token);
}

Result<> clear_auth_tokens() { return delete_token_file(); }

std::optional<std::string> take_pending_deep_link(AppState& state) { return state.pending_deep_link.take(); }

}  // namespace vantrel::commands
