#pragma once
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/app_handle.h"
#include "shell/invoke.h"
#include "shell/types.h"

namespace vantrel::shell {

// A named group of shell features. Page calls "plugin:<name>|<command>" reach `handle` once the
// permission list admitted them; `handle` answers false for a command it does not have.
class Plugin {
public:
    virtual ~Plugin() = default;
    [[nodiscard]] virtual std::string name() const = 0;
    virtual ShellResult<void> initialize(const AppHandle& app, const nlohmann::json& settings) {
        (void)app;
        (void)settings;
        return {};
    }
    virtual bool handle(std::string_view command, Invoke& invoke) {
        (void)command;
        (void)invoke;
        return false;
    }
    // Called on the UI thread just before the program starts again: lets go of what only one
    // process may hold (the instance claim, key grabs), so that the new process can take it.
    virtual void release_for_restart() {}
};

}  // namespace vantrel::shell
