#pragma once
#include <chrono>
#include <string>

#include "platform/single_instance.h"

namespace vantrel::platform::windows {

// How this process was started: its working folder and its command line split as the C runtime
// splits it, in UTF-8.
Invocation current_invocation();

// Claims the single instance of `identifier` for the user's session: a named mutex, held by the
// first instance, and a message-only window of the calling thread that receives later starts'
// invocations as WM_COPYDATA. A start that finds the mutex taken waits up to `patience` for the
// window, so two starts racing each other end with one first instance. The listener runs in the
// calling thread's message dispatch; hand-overs whose sending window belongs to another user,
// and malformed ones, are dropped with a log line.
InstanceOutcome claim_single_instance(const std::string& identifier, const Invocation& mine, HandoverListener listener,
                                      std::chrono::milliseconds patience = std::chrono::seconds(5));

}  // namespace vantrel::platform::windows
