#include "platform/windows/single_instance.h"

#include <windows.h>

#include <shellapi.h>

#include <memory>
#include <thread>
#include <vector>

#include "diagnostics.h"
#include "platform/windows/failure_text.h"
#include "platform/windows/handles.h"
#include "platform/windows/text.h"

namespace vantrel::platform::windows {
namespace {

using Clock = std::chrono::steady_clock;

constexpr wchar_t kClassName[] = L"VantrelSingleInstance";
// Marks a WM_COPYDATA as a hand-over ("VIH1").
constexpr ULONG_PTR kHandoverTag = 0x56494831;

// The user account of a process's token, copied out.
std::vector<std::uint8_t> token_user(HANDLE process) {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &raw)) return {};
    const UniqueHandle token(raw);
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<std::uint8_t> buffer(size);
    if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return {};
    const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
    const DWORD length = GetLengthSid(user->User.Sid);
    const auto* sid = static_cast<const std::uint8_t*>(user->User.Sid);
    return {sid, sid + length};
}

// Whether the process that owns the window runs as the same user as this one.
bool belongs_to_this_user(HWND window) {
    DWORD pid = 0;
    if (window == nullptr || GetWindowThreadProcessId(window, &pid) == 0 || pid == 0) return false;
    const UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) return false;
    const auto theirs = token_user(process.get());
    const auto ours = token_user(GetCurrentProcess());
    return !ours.empty() && theirs == ours;
}

class Win32InstanceClaim final : public InstanceClaim {
public:
    Win32InstanceClaim(UniqueHandle mutex, HandoverListener listener)
        : mutex_(std::move(mutex)), listener_(std::move(listener)) {}

    std::expected<void, std::string> open(const std::wstring& title) {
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
        return {};
    }

    ~Win32InstanceClaim() override {
        // The window goes before the mutex, so whoever creates the mutex next makes a fresh window.
        window_.reset();
        mutex_.reset();
    }

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        auto* self = reinterpret_cast<Win32InstanceClaim*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self == nullptr || message != WM_COPYDATA) return DefWindowProcW(window, message, wparam, lparam);
        return self->receive(reinterpret_cast<HWND>(wparam), reinterpret_cast<const COPYDATASTRUCT*>(lparam)) ? TRUE : FALSE;
    }

    bool receive(HWND sender, const COPYDATASTRUCT* data) {
        if (data == nullptr || data->dwData != kHandoverTag) return false;
        if (!belongs_to_this_user(sender)) {
            diag::out("[single-instance] dropped a hand-over from another user");
            return false;
        }
        if (data->cbData > HANDOVER_MAX_BYTES || (data->cbData > 0 && data->lpData == nullptr)) {
            diag::out("[single-instance] dropped a hand-over: the message is too large");
            return false;
        }
        auto invocation = decode_handover(std::string_view(static_cast<const char*>(data->lpData), data->cbData));
        if (!invocation) {
            diag::out("[single-instance] dropped a hand-over: " + invocation.error());
            return false;
        }
        listener_(std::move(*invocation));
        return true;
    }

    UniqueHandle mutex_;
    HandoverListener listener_;
    UniqueWindow window_;
};

InstanceOutcome alone(std::string reason) { return {InstanceOutcome::Kind::Alone, nullptr, std::move(reason)}; }

// Sends the message to the first instance's window, naming this start's own window as the sender.
bool deliver(HWND target, const std::string& message) {
    if (!belongs_to_this_user(target)) return false;
    const UniqueWindow sender(CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                              GetModuleHandleW(nullptr), nullptr));
    COPYDATASTRUCT data{kHandoverTag, static_cast<DWORD>(message.size()), const_cast<char*>(message.data())};
    DWORD_PTR answer = 0;
    SendMessageTimeoutW(target, WM_COPYDATA, reinterpret_cast<WPARAM>(sender.get()), reinterpret_cast<LPARAM>(&data),
                        SMTO_ABORTIFHUNG | SMTO_BLOCK, 5000, &answer);
    return true;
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

InstanceOutcome claim_single_instance(const std::string& identifier, const Invocation& mine, HandoverListener listener,
                                      std::chrono::milliseconds patience) {
    const std::wstring title = to_wide(identifier);
    const std::wstring mutex_name = L"Local\\" + title + L".instance";
    const std::string message = encode_handover(mine);
    const auto deadline = Clock::now() + patience;
    for (;;) {
        UniqueHandle mutex(CreateMutexW(nullptr, FALSE, mutex_name.c_str()));
        if (!mutex) return alone("the instance mutex cannot be created: " + last_failure_text());
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            auto claim = std::make_unique<Win32InstanceClaim>(std::move(mutex), std::move(listener));
            if (auto opened = claim->open(title); !opened) return alone("the instance window cannot be created: " + opened.error());
            return {InstanceOutcome::Kind::First, std::move(claim), {}};
        }
        // The holder may still be on its way to its window, or ending and about to let go.
        if (HWND target = FindWindowExW(HWND_MESSAGE, nullptr, kClassName, title.c_str()); target != nullptr) {
            if (deliver(target, message)) return {InstanceOutcome::Kind::HandedOver, nullptr, {}};
            return alone("the running instance belongs to another user");
        }
        mutex.reset();
        if (Clock::now() >= deadline) return alone("the running instance does not answer");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace vantrel::platform::windows
