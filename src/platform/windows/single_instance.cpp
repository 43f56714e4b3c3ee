#include "platform/windows/single_instance.h"

#include <windows.h>

#include <shellapi.h>

#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "diagnostics.h"
#include "platform/windows/failure_text.h"
#include "platform/windows/handles.h"
#include "platform/windows/handover_pipe.h"
#include "platform/windows/text.h"

namespace vantrel::platform::windows {
namespace {

using Clock = PipeClock;

constexpr wchar_t kClassName[] = L"VantrelSingleInstance";
// Tells the message window that a checked hand-over waits for it. It carries nothing, so the
// same message from anyone else hands over nothing.
constexpr UINT kHandoverWaiting = WM_APP + 0x148;
// How long the first instance gives a sender for its message and for taking the answer, and
// its own window for taking the invocation.
constexpr auto kReadPatience = std::chrono::seconds(2);
constexpr auto kWindowPatience = std::chrono::seconds(3);
// How long a later start waits for the first instance's answer once connected.
constexpr auto kAnswerPatience = std::chrono::seconds(6);

class Win32InstanceClaim final : public InstanceClaim {
public:
    Win32InstanceClaim(UniqueHandle mutex, HandoverListener listener)
        : mutex_(std::move(mutex)), listener_(std::move(listener)) {}

    // The pipe comes before the window: a later start that finds the window finds the pipe.
    std::expected<void, std::string> open(const std::wstring& title) {
        pipe_name_ = handover_pipe_name(title);
        pipe_ = create_handover_pipe(pipe_name_, true);
        if (!pipe_) return std::unexpected("the hand-over pipe cannot be created: " + last_failure_text());
        stop_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        taken_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (!stop_ || !taken_) return std::unexpected(last_failure_text());
        WNDCLASSEXW info{};
        info.cbSize = sizeof info;
        info.lpfnWndProc = &Win32InstanceClaim::procedure;
        info.hInstance = GetModuleHandleW(nullptr);
        info.lpszClassName = kClassName;
        if (RegisterClassExW(&info) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return std::unexpected(last_failure_text());
        window_.reset(CreateWindowExW(0, kClassName, title.c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      GetModuleHandleW(nullptr), nullptr));
        if (!window_) return std::unexpected(last_failure_text());
        SetWindowLongPtrW(window_.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        server_ = std::thread([this] { serve(); });
        return {};
    }

    ~Win32InstanceClaim() override {
        if (server_.joinable()) {
            SetEvent(stop_.get());
            server_.join();
        }
        // The window goes before the pipe and the mutex, so whoever creates the mutex next makes
        // fresh ones.
        window_.reset();
        pipe_.reset();
        mutex_.reset();
    }

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        auto* self = reinterpret_cast<Win32InstanceClaim*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self == nullptr || message != kHandoverWaiting) return DefWindowProcW(window, message, wparam, lparam);
        self->take_waiting();
        return 0;
    }

    // On the window's thread, where the listener runs.
    void take_waiting() {
        std::optional<Invocation> handed;
        {
            const std::lock_guard lock(waiting_mutex_);
            handed.swap(waiting_);
            if (handed) SetEvent(taken_.get());
        }
        if (handed) listener_(std::move(*handed));
    }

    bool stopping() const { return WaitForSingleObject(stop_.get(), 0) == WAIT_OBJECT_0; }

    // One sender at a time, each bounded in time, until the claim is released. Each sender gets
    // an instance of its own, and the next instance listens before the sender is served.
    void serve() {
        while (!stopping()) {
            PendingIo io;
            const BOOL started = ConnectNamedPipe(pipe_.get(), io.start());
            const PipeIo connected = io.finish(pipe_.get(), started, stop_.get(), Clock::time_point::max());
            if (connected.error == ERROR_OPERATION_ABORTED) return;
            if (connected.error != ERROR_SUCCESS && connected.error != ERROR_PIPE_CONNECTED && connected.error != ERROR_NO_DATA) {
                diag::out("[single-instance] the hand-over pipe stopped: " + failure_text(connected.error));
                return;
            }
            const UniqueHandle sender = std::exchange(pipe_, create_handover_pipe(pipe_name_, false));
            if (connected.error != ERROR_NO_DATA) {
                const char answer = receive(sender.get()) ? HANDOVER_TAKEN : HANDOVER_NOT_TAKEN;
                answer_and_wait_for_close(sender.get(), answer);
            }
            if (!pipe_) {
                diag::out("[single-instance] the hand-over pipe stopped: " + last_failure_text());
                return;
            }
        }
    }

    bool receive(HANDLE pipe) {
        ULONG sender = 0;
        if (!GetNamedPipeClientProcessId(pipe, &sender) || !runs_as_this_user(sender)) {
            diag::out("[single-instance] dropped a hand-over from another user");
            return false;
        }
        auto message = read_message(pipe);
        if (!message) return dropped(message.error());
        auto invocation = decode_handover(*message);
        if (!invocation) return dropped(invocation.error());
        if (!hand_to_window(std::move(*invocation))) return dropped("the instance's window does not take it");
        return true;
    }

    // The one message the sender writes; it may arrive in parts (ERROR_MORE_DATA).
    std::expected<std::string, std::string> read_message(HANDLE pipe) {
        // One byte more than allowed: a message that fills it is too large.
        std::string message(HANDOVER_MAX_BYTES + 1, '\0');
        std::size_t got = 0;
        const auto deadline = Clock::now() + kReadPatience;
        PendingIo io;
        for (;;) {
            const BOOL started = ReadFile(pipe, message.data() + got, static_cast<DWORD>(message.size() - got), nullptr, io.start());
            const PipeIo read = io.finish(pipe, started, stop_.get(), deadline);
            got += read.bytes;
            if (got > HANDOVER_MAX_BYTES) return std::unexpected("the message is too large");
            if (read.error == ERROR_MORE_DATA) continue;
            if (read.error == ERROR_TIMEOUT) return std::unexpected("the sender did not finish its message in time");
            if (read.error != ERROR_SUCCESS) return std::unexpected(failure_text(read.error));
            message.resize(got);
            return message;
        }
    }

    static bool dropped(const std::string& why) {
        diag::out("[single-instance] dropped a hand-over: " + why);
        return false;
    }

    // Whether the window's thread took the invocation in time. One it did not take is taken back,
    // so a start told that it failed is never carried out later as well.
    bool hand_to_window(Invocation invocation) {
        {
            const std::lock_guard lock(waiting_mutex_);
            waiting_ = std::move(invocation);
            ResetEvent(taken_.get());
        }
        if (PostMessageW(window_.get(), kHandoverWaiting, 0, 0)) {
            const HANDLE waits[2] = {taken_.get(), stop_.get()};
            WaitForMultipleObjects(2, waits, FALSE, static_cast<DWORD>(std::chrono::milliseconds(kWindowPatience).count()));
        }
        const std::lock_guard lock(waiting_mutex_);
        const bool taken = !waiting_;
        waiting_.reset();
        return taken;
    }

    // The sender closes its end once it has the answer; closing ours first would throw it away.
    void answer_and_wait_for_close(HANDLE pipe, char answer) {
        const auto deadline = Clock::now() + kReadPatience;
        PendingIo io;
        BOOL started = WriteFile(pipe, &answer, 1, nullptr, io.start());
        if (io.finish(pipe, started, stop_.get(), deadline).error != ERROR_SUCCESS) return;
        char rest[64];
        do {
            started = ReadFile(pipe, rest, sizeof rest, nullptr, io.start());
        } while (io.finish(pipe, started, stop_.get(), deadline).error == ERROR_SUCCESS);
    }

    UniqueHandle mutex_;
    HandoverListener listener_;
    std::wstring pipe_name_;
    UniqueHandle pipe_;  // the instance that listens for the next sender
    UniqueHandle stop_;
    UniqueHandle taken_;
    UniqueWindow window_;
    std::mutex waiting_mutex_;
    std::optional<Invocation> waiting_;
    std::thread server_;
};

InstanceOutcome alone(std::string reason) { return {InstanceOutcome::Kind::Alone, nullptr, std::move(reason)}; }
InstanceOutcome undelivered(std::string reason) { return {InstanceOutcome::Kind::Undelivered, nullptr, std::move(reason)}; }

// Hands the message over through the first instance's pipe and waits for its answer. Empty when
// the pipe is not there (yet).
std::optional<InstanceOutcome> deliver(const std::wstring& pipe_name, const std::string& message, Clock::time_point deadline,
                                       const ForegroundGrant& grant_foreground) {
    UniqueHandle pipe;
    for (;;) {
        // Identification only: the first instance may learn who sends, never act as the sender.
        pipe.reset(CreateFileW(pipe_name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
        if (pipe) break;
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) return std::nullopt;
        if (error != ERROR_PIPE_BUSY) return undelivered("the running instance cannot be reached: " + failure_text(error));
        // Another start is being served.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || (!WaitNamedPipeW(pipe_name.c_str(), static_cast<DWORD>(left)) && GetLastError() != ERROR_FILE_NOT_FOUND)) {
            return undelivered("the running instance stays busy with another start");
        }
    }
    ULONG server = 0;
    if (!GetNamedPipeServerProcessId(pipe.get(), &server) || !runs_as_this_user(server)) {
        return alone("the running instance belongs to another user");
    }
    if (!runs_this_program_for_this_user(server)) return alone("the running instance is not this program");
    // The first instance may not take the foreground from whoever holds it now; this start,
    // which the user just made, may give it that right.
    grant_foreground(server);

    const auto answer_deadline = Clock::now() + kAnswerPatience;
    PendingIo io;
    BOOL started = WriteFile(pipe.get(), message.data(), static_cast<DWORD>(message.size()), nullptr, io.start());
    const PipeIo sent = io.finish(pipe.get(), started, nullptr, answer_deadline);
    if (sent.error == ERROR_TIMEOUT) return undelivered("the running instance does not answer");
    if (sent.error != ERROR_SUCCESS) return undelivered("the hand-over cannot be sent: " + failure_text(sent.error));
    char answer = HANDOVER_NOT_TAKEN;
    started = ReadFile(pipe.get(), &answer, 1, nullptr, io.start());
    const PipeIo got = io.finish(pipe.get(), started, nullptr, answer_deadline);
    if (got.error == ERROR_TIMEOUT) return undelivered("the running instance does not answer");
    if (got.error != ERROR_SUCCESS || got.bytes != 1 || answer != HANDOVER_TAKEN) {
        return undelivered("the running instance did not take the hand-over");
    }
    return InstanceOutcome{InstanceOutcome::Kind::HandedOver, nullptr, {}};
}

}  // namespace

Invocation current_invocation() {
    Invocation invocation;
    int count = 0;
    LocalMemory<LPWSTR> args(CommandLineToArgvW(GetCommandLineW(), &count));
    for (int index = 0; args && index < count; ++index) invocation.args.push_back(to_utf8(args.get()[index]));
    const DWORD length = GetCurrentDirectoryW(0, nullptr);
    std::wstring folder(length, L'\0');
    const DWORD written = GetCurrentDirectoryW(length, folder.data());
    folder.resize(written < length ? written : 0);
    invocation.working_directory = to_utf8(folder);
    return invocation;
}

void allow_foreground(DWORD process_id) { AllowSetForegroundWindow(process_id); }

InstanceOutcome claim_single_instance(const std::string& identifier, const Invocation& mine, HandoverListener listener,
                                      std::chrono::milliseconds patience, const ForegroundGrant& grant_foreground) {
    const std::wstring title = to_wide(identifier);
    const std::wstring mutex_name = L"Local\\" + title + L".instance";
    const std::wstring pipe_name = handover_pipe_name(title);
    const std::string message = encode_handover(mine);
    const auto deadline = Clock::now() + patience;
    for (;;) {
        UniqueHandle mutex(CreateMutexW(nullptr, FALSE, mutex_name.c_str()));
        if (!mutex) return alone("the instance mutex cannot be created: " + last_failure_text());
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            auto claim = std::make_unique<Win32InstanceClaim>(std::move(mutex), std::move(listener));
            if (auto opened = claim->open(title); !opened) return alone("the single instance cannot be set up: " + opened.error());
            return {InstanceOutcome::Kind::First, std::move(claim), {}};
        }
        // The holder may still be on its way to its window, or ending and about to let go. The
        // reason names the part of it that was missing last.
        const char* missing = "has no hand-over window";
        if (FindWindowExW(HWND_MESSAGE, nullptr, kClassName, title.c_str()) != nullptr) {
            if (auto delivered = deliver(pipe_name, message, deadline, grant_foreground)) return std::move(*delivered);
            missing = "has no hand-over pipe";
        }
        mutex.reset();
        if (Clock::now() >= deadline) return alone(std::string("the running instance ") + missing);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace vantrel::platform::windows
