#include "commands/permission.h"

#include <optional>
#include <utility>

namespace vantrel::commands {
namespace {

// The probe only asks; a server that keeps it waiting longer than this has no microphone to give.
constexpr std::chrono::milliseconds PROBE_CONNECT_TIMEOUT{2000};

}  // namespace

const PermissionProbe& program_permission_probe() {
    static const PermissionProbe probe{[] { return platform::default_audio_input_host(PROBE_CONNECT_TIMEOUT); },
                                       &audio::spawn_os_thread};
    return probe;
}

std::string check_screen_permission() { return "granted"; }

void open_permission_settings() {}

std::string probe_microphone_permission(platform::AudioInputHost& host) {
    auto device = host.default_input_device();
    if (!device) return "denied";
    if (!device->default_input_config()) return "denied";
    return "granted";
}

Result<std::string> request_audio_permission(const PermissionProbe& probe) {
    auto answer = std::make_shared<std::optional<std::string>>();
    auto thread = probe.spawn(nullptr, [host = probe.host, answer] {
        try {
            auto made = host();
            *answer = made ? probe_microphone_permission(*made) : std::string("denied");
        } catch (...) {
            // The answer stays empty: the check failed.
        }
    });
    // A probe that cannot even start has not checked anything either.
    if (!thread) return fail(AppError::audio("Permission check failed"));
    thread->join();
    if (!*answer) return fail(AppError::audio("Permission check failed"));
    return std::move(**answer);
}

}  // namespace vantrel::commands
