#include "shell/program_plugins.h"

#include <cctype>

#include "shell/args.h"

namespace vantrel::shell {
namespace {

bool is_word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

class ShellPlugin final : public Plugin {
public:
    explicit ShellPlugin(UrlOpener opener) : opener_(std::move(opener)) {}
    std::string name() const override { return "shell"; }
    bool handle(std::string_view command, Invoke& invoke) override {
        if (command != "open") return false;
        auto path = read_string_arg(invoke, "path");
        if (!path) return invoke.resolver.reject(path.error()), true;
        if (!shell_open_allows(*path)) {
            invoke.resolver.reject("Scoped shell IO error: the URL is not allowed to be opened");
            return true;
        }
        auto opened = opener_(*path);
        if (!opened) return invoke.resolver.reject(opened.error()), true;
        invoke.resolver.resolve(nullptr);
        return true;
    }

private:
    UrlOpener opener_;
};

class ProcessPlugin final : public Plugin {
public:
    std::string name() const override { return "process"; }
    bool handle(std::string_view command, Invoke& invoke) override {
        if (command == "exit") {
            // Without a code the program ends with 0; a code that is no 32-bit integer ends nothing.
            auto code = has_arg(invoke, "code") ? read_integer_arg<std::int32_t>(invoke, "code") : ShellResult<std::int32_t>(0);
            if (!code) return invoke.resolver.reject(code.error()), true;
            invoke.resolver.resolve(nullptr);
            invoke.app.exit(*code);
            return true;
        }
        if (command == "restart") {
            invoke.resolver.resolve(nullptr);
            invoke.app.restart();
            return true;
        }
        return false;
    }
};

}  // namespace

bool shell_open_allows(std::string_view url) {
    for (std::string_view prefix : {"mailto:", "tel:", "http://", "https://"}) {
        if (url.size() > prefix.size() && url.starts_with(prefix) && is_word_char(url[prefix.size()])) return true;
    }
    return false;
}

std::unique_ptr<Plugin> make_shell_plugin(UrlOpener opener) { return std::make_unique<ShellPlugin>(std::move(opener)); }
std::unique_ptr<Plugin> make_process_plugin() { return std::make_unique<ProcessPlugin>(); }

}  // namespace vantrel::shell
