#pragma once
// Capture threads carry the names that diagnostics and debuggers show.
#include <expected>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace vantrel::audio {

inline void name_current_thread(const char* name) {
#if defined(_WIN32)
    // Windows 10 1607 and later; older systems and Wine builds without it leave threads unnamed.
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    static const auto set_description = reinterpret_cast<SetDescription>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
    if (set_description == nullptr) return;
    std::wstring wide(name, name + std::char_traits<char>::length(name));
    set_description(GetCurrentThread(), wide.c_str());
#else
    pthread_setname_np(pthread_self(), name);  // at most 15 characters
#endif
}

// Starts a thread, named unless the name is null; the operating system's refusal becomes its description.
template <class F>
std::expected<std::thread, std::string> spawn_named(const char* name, F body) {
    try {
        return std::thread([name, body = std::move(body)]() mutable {
            if (name != nullptr) name_current_thread(name);
            // A thread that fails unexpectedly just ends: whoever waits for it sees it ended, and
            // whoever waits for its report sees none.
            try {
                body();
            } catch (...) {
            }
        });
    } catch (const std::system_error& error) {
        return std::unexpected(error.code().message());
    }
}

// Told when a capture that has started fails for good (the device went away, the stream broke),
// with the failure's text; it may be told more than once and must not block.
using CaptureFailureHandler = std::function<void(const std::string& reason)>;

// How capture code starts its threads; tests put a refusing one in its place.
using ThreadSpawner = std::function<std::expected<std::thread, std::string>(const char* name,
                                                                            std::move_only_function<void()> body)>;

inline std::expected<std::thread, std::string> spawn_os_thread(const char* name, std::move_only_function<void()> body) {
    return spawn_named(name, std::move(body));
}

}  // namespace vantrel::audio
