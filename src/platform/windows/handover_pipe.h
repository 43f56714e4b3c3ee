#pragma once
// The named pipe through which later starts hand their invocation to the first instance. A pipe,
// unlike a window message, tells each end which process is at the other, so both ends can check
// that the other runs as the same user, and a later start that the other is this same program.
#include <windows.h>

#include <chrono>
#include <string>

#include "platform/windows/handles.h"

namespace vantrel::platform::windows {

using PipeClock = std::chrono::steady_clock;

// The pipe of `identifier` for the user this process runs as.
std::wstring handover_pipe_name(const std::wstring& identifier);

// Whether the process runs as the same user as this one; false when it cannot be told.
bool runs_as_this_user(ULONG process_id);

// Whether the process may be handed this process's invocation (a sign-in link carries tokens): it
// runs as the same user, at an integrity level no lower than this one's, from the same program
// file. A sandboxed or low-integrity process of the user that made the pipe first fails it. False
// when any of it cannot be told.
bool runs_this_program_for_this_user(ULONG process_id);

// Creates an instance of the pipe's server end, open to this user alone and to no other machine,
// and labelled with this process's integrity level, so no process below it can write to it.
// The first must be the first of its name: a pipe someone else made first is not joined. Each
// instance serves one sender. Null (with the last error set) when it cannot be had.
UniqueHandle create_handover_pipe(const std::wstring& name, bool first);

// The answer of the first instance, one byte, after a hand-over: taken by its listener or not.
inline constexpr char HANDOVER_TAKEN = 1;
inline constexpr char HANDOVER_NOT_TAKEN = 0;

// How an overlapped call on a pipe ended: ERROR_SUCCESS, its own error, ERROR_TIMEOUT when the
// deadline passed first or ERROR_OPERATION_ABORTED when `stop` was set first; a call that did not
// end in time is cancelled and waited for, so its buffer may go.
struct PipeIo {
    DWORD error = ERROR_SUCCESS;
    DWORD bytes = 0;
};

class PendingIo {
public:
    PendingIo();
    PendingIo(const PendingIo&) = delete;
    PendingIo& operator=(const PendingIo&) = delete;

    // For the next call; each call gets a fresh one.
    OVERLAPPED* start();
    // `started` is what the call answered.
    PipeIo finish(HANDLE pipe, BOOL started, HANDLE stop, PipeClock::time_point deadline);

private:
    UniqueHandle event_;
    OVERLAPPED overlapped_{};
};

}  // namespace vantrel::platform::windows
