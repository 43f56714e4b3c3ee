#include "commands/token_file.h"

#include <span>
#include <string_view>

#include "diagnostics.h"
#include "platform/data_protection.h"
#include "platform/file_write.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "text/utf8.h"

namespace vantrel::commands {
namespace {

AppError auth_failure(const IoError& error) { return AppError::auth(error.text()); }

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string_view text_of(const platform::Bytes& bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

Result<std::filesystem::path> token_file() {
    auto folder = token_dir();
    if (!folder) return folder;
    return *folder / TOKEN_FILE_NAME;
}

}  // namespace

Result<std::filesystem::path> token_dir() {
    const auto roaming = platform::roaming_app_data_dir();
    if (!roaming) return fail(AppError::auth("cannot resolve %APPDATA%"));
    return *roaming / TOKEN_FOLDER_NAME;
}

Result<std::optional<AuthTokens>> read_token_file() {
    const auto file = token_file();
    if (!file) return fail(file.error());
    auto content = platform::read_file_if_present(*file);
    if (!content) return fail(auth_failure(content.error()));
    if (!*content) {
        diag::out("[auth] no token file found");
        return std::nullopt;
    }
    // A file that does not unprotect holds the plain payload (written before protection, or by hand).
    auto unprotected = platform::unprotect(**content);
    const std::string_view text = text_of(unprotected ? *unprotected : **content);
    if (!text::is_valid_utf8(text)) return fail(AppError::auth("stream did not contain valid UTF-8"));
    auto tokens = read_auth_tokens(text);
    if (!tokens) return fail(AppError::auth(tokens.error()));
    diag::out("[auth] tokens retrieved from file");
    return std::move(*tokens);
}

Result<> write_token_file(const std::string& access_token, const std::string& refresh_token) {
    const auto folder = token_dir();
    if (!folder) return fail(folder.error());
    if (auto made = platform::create_private_folder(*folder); !made) return fail(auth_failure(made.error()));

    const std::string payload = auth_tokens_to_json({access_token, refresh_token});
    const auto sealed = platform::protect(bytes_of(payload));
    if (!sealed) return fail(sealed.error());
    // Without any protection service, sign-in still has to last; the file is then the user's alone.
    if (!*sealed) diag::out("[auth] the system keyring is unavailable: the token file is stored unencrypted, readable by this user only");
    const std::string_view content = *sealed ? text_of(**sealed) : std::string_view(payload);

    if (auto written = platform::write_file_replacing(*folder / TOKEN_FILE_NAME, content, platform::FileAccess::OwnerOnly);
        !written) {
        return fail(auth_failure(written.error()));
    }
    diag::out("[auth] tokens saved to file");
    return {};
}

Result<> delete_token_file() {
    const auto file = token_file();
    if (!file) return fail(file.error());
    if (auto removed = platform::remove_file_if_present(*file); !removed) return fail(auth_failure(removed.error()));
    return {};
}

}  // namespace vantrel::commands
