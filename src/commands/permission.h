#pragma once
// The capture-permission commands. Screen capture needs no permission here and there is no
// settings page to open; the microphone probe only looks for a usable default input device.
#include <functional>
#include <memory>
#include <string>

#include "audio/capture_thread.h"
#include "platform/audio_input.h"
#include "state.h"

namespace vantrel::commands {

struct PermissionProbe {
    std::function<std::shared_ptr<platform::AudioInputHost>()> host;
    audio::ThreadSpawner spawn = &audio::spawn_os_thread;
};

const PermissionProbe& program_permission_probe();

std::string check_screen_permission();
void open_permission_settings();
std::string probe_microphone_permission(platform::AudioInputHost& host);
Result<std::string> request_audio_permission(const PermissionProbe& probe);

}  // namespace vantrel::commands
