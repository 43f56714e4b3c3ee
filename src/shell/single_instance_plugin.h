#pragma once
#include <memory>
#include <string>

#include "platform/single_instance.h"
#include "shell/plugin.h"
#include "shell/program_plugins.h"

namespace vantrel::shell {

// One running instance per user and bundle identifier. At its initialisation a start that finds
// a running first instance hands it its working folder and arguments and ends with code 0 before
// it opens any window. In the first instance each hand-over runs on the UI thread: the deep-link
// plugin takes the arguments first, then the callback gets them.
class SingleInstancePlugin final : public Plugin {
public:
    explicit SingleInstancePlugin(SecondInstanceCallback callback) : callback_(std::move(callback)) {}
    [[nodiscard]] std::string name() const override { return "single-instance"; }
    ShellResult<void> initialize(const AppHandle& app, const nlohmann::json& settings) override;
    void release_for_restart() override { claim_.reset(); }

private:
    SecondInstanceCallback callback_;
    std::unique_ptr<platform::InstanceClaim> claim_;
};

}  // namespace vantrel::shell
