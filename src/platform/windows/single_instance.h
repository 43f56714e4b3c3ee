#pragma once
#include <windows.h>

#include <chrono>
#include <functional>
#include <string>

#include "platform/single_instance.h"

namespace vantrel::platform::windows {

// How this process was started: its working folder and its command line split as the C runtime
// splits it, in UTF-8.
Invocation current_invocation();

// Claims the single instance of `identifier` for the user's session: a named mutex, held by the
// first instance, a message-only window of the calling thread, and a named pipe on which later
// starts hand over their invocations. A start that finds the mutex taken waits up to `patience`
// for the window, so two starts racing each other end with one first instance; it then sends its
// invocation through the pipe and waits for the answer (Undelivered when none comes or it says
// not taken). Each end checks with the system that the process at the other end runs as the same
// user; a later start also that the first instance is this program at no lower integrity level,
// and it grants that instance the foreground right before it hands over, so the instance can
// bring its window forward. The listener runs in the calling thread's message dispatch; hand-overs from other users,
// malformed ones and ones the window's thread does not take in time are dropped with a log line.
// Gives a process the right to take the foreground (AllowSetForegroundWindow); tests watch it.
using ForegroundGrant = std::function<void(DWORD process_id)>;
void allow_foreground(DWORD process_id);

InstanceOutcome claim_single_instance(const std::string& identifier, const Invocation& mine, HandoverListener listener,
                                      std::chrono::milliseconds patience = std::chrono::seconds(5),
                                      const ForegroundGrant& grant_foreground = allow_foreground);

}  // namespace vantrel::platform::windows
