#pragma once
// The shell's "updater" plugin: "check" reads the release manifest from the configured endpoint
// and answers the newer release or null; "download" fetches this platform's package and verifies
// its minisign signature against the configured key; "install" puts a verified package into
// effect; "download_and_install" does both. Nothing is installed that did not verify.
#include <cstdint>
#include <memory>
#include <string>

#include "shell/plugin.h"
#include "updater/installer.h"

namespace vantrel::updater {

struct UpdaterOptions {
    std::shared_ptr<PackageInstaller> installer;
    std::string target;          // the manifest's platform entry; empty: this build's
    std::string trusted_ca_pem;  // tests only; empty: the system's certificate store
    std::uint64_t max_package_bytes = std::uint64_t{1} << 30;
};

std::unique_ptr<shell::Plugin> make_updater_plugin(UpdaterOptions options);

// The event under which a download reports progress on the channel the page named.
std::string progress_channel_event(std::uint64_t channel);

}  // namespace vantrel::updater
