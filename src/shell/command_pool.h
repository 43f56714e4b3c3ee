#pragma once
#include <functional>

namespace vantrel::shell {

// The async run time that carries commands: one worker per logical processor, created on first
// use and kept until the process exits. Tasks may block their worker.
void spawn_task(std::function<void()> task);

}  // namespace vantrel::shell
