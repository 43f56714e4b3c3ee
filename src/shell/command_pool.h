#pragma once
#include <functional>

#include "shell/invoke.h"

namespace vantrel::shell {

// The async run time that carries commands: one worker per logical processor, created on first
// use and kept until the process exits. Tasks may block their worker.
void spawn_task(std::function<void()> task);

// Runs one page call as its own task. A body that throws still answers its call, with the
// failure's text, so that the page's promise never waits for an answer that cannot come.
void spawn_call(Invoke&& call, std::function<void(Invoke&)> body);

}  // namespace vantrel::shell
