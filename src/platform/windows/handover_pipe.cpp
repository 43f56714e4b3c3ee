#include "platform/windows/handover_pipe.h"

#include <sddl.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace vantrel::platform::windows {
namespace {

// One record of a process's token (TOKEN_USER, TOKEN_MANDATORY_LABEL, …); empty when it cannot be read.
std::vector<std::uint8_t> token_information(HANDLE process, TOKEN_INFORMATION_CLASS kind) {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &raw)) return {};
    const UniqueHandle token(raw);
    DWORD size = 0;
    GetTokenInformation(token.get(), kind, nullptr, 0, &size);
    std::vector<std::uint8_t> buffer(size);
    if (size == 0 || !GetTokenInformation(token.get(), kind, buffer.data(), size, &size)) return {};
    return buffer;
}

PSID user_sid(std::vector<std::uint8_t>& record) { return reinterpret_cast<TOKEN_USER*>(record.data())->User.Sid; }

std::vector<std::uint8_t> sid_bytes(HANDLE process) {
    auto record = token_information(process, TokenUser);
    if (record.empty()) return {};
    const PSID sid = user_sid(record);
    const auto* bytes = static_cast<const std::uint8_t*>(sid);
    return {bytes, bytes + GetLengthSid(sid)};
}

UniqueHandle open_for_query(ULONG process_id) {
    if (process_id == 0) return {};
    return UniqueHandle(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id));
}

// The integrity level of a process's token: the last sub-authority of its mandatory label.
std::optional<DWORD> integrity_level(HANDLE process) {
    auto buffer = token_information(process, TokenIntegrityLevel);
    if (buffer.empty()) return std::nullopt;
    const PSID sid = reinterpret_cast<TOKEN_MANDATORY_LABEL*>(buffer.data())->Label.Sid;
    const UCHAR count = *GetSidSubAuthorityCount(sid);
    if (count == 0) return std::nullopt;
    return *GetSidSubAuthority(sid, count - 1);
}

bool same_user(HANDLE process) {
    const auto ours = sid_bytes(GetCurrentProcess());
    return !ours.empty() && sid_bytes(process) == ours;
}

// The full path of the program file a process runs.
std::optional<std::wstring> image_path(HANDLE process) {
    std::wstring path(32768, L'\0');
    DWORD size = static_cast<DWORD>(path.size());
    if (!QueryFullProcessImageNameW(process, 0, path.data(), &size)) return std::nullopt;
    path.resize(size);
    return path;
}

std::wstring this_user() {
    auto record = token_information(GetCurrentProcess(), TokenUser);
    LPWSTR text = nullptr;
    if (record.empty() || !ConvertSidToStringSidW(user_sid(record), &text)) return {};
    const LocalMemory<wchar_t> owned(text);
    return text;
}

DWORD millis_until(PipeClock::time_point deadline) {
    if (deadline == PipeClock::time_point::max()) return INFINITE;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - PipeClock::now()).count();
    return left <= 0 ? 0 : static_cast<DWORD>(left);
}

}  // namespace

std::wstring handover_pipe_name(const std::wstring& identifier) {
    // Pipe names are one namespace for the whole machine: the user's SID keeps users apart.
    return L"\\\\.\\pipe\\" + identifier + L"." + this_user() + L".instance";
}

bool runs_as_this_user(ULONG process_id) {
    const UniqueHandle process(open_for_query(process_id));
    return process && same_user(process.get());
}

bool runs_this_program_for_this_user(ULONG process_id) {
    const UniqueHandle process(open_for_query(process_id));
    if (!process || !same_user(process.get())) return false;
    const auto theirs = integrity_level(process.get());
    const auto ours = integrity_level(GetCurrentProcess());
    if (!theirs || !ours || *theirs < *ours) return false;
    const auto their_program = image_path(process.get());
    const auto our_program = image_path(GetCurrentProcess());
    // File names compare as the file system does: without regard to case.
    return their_program && our_program &&
           CompareStringOrdinal(their_program->c_str(), -1, our_program->c_str(), -1, TRUE) == CSTR_EQUAL;
}

UniqueHandle create_handover_pipe(const std::wstring& name, bool first) {
    const std::wstring user = this_user();
    const auto level = integrity_level(GetCurrentProcess());
    if (user.empty() || !level) return {};
    // Protected, and open to this user only: no inherited entry lets anyone else in. The label
    // keeps every process below this one's integrity level from writing to it.
    const std::wstring descriptor =
        L"D:P(A;;GA;;;" + user + L")S:(ML;;NW;;;S-1-16-" + std::to_wstring(*level) + L")";
    PSECURITY_DESCRIPTOR raw = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(descriptor.c_str(), SDDL_REVISION_1, &raw, nullptr)) return {};
    const LocalMemory<void> security(raw);
    SECURITY_ATTRIBUTES attributes{sizeof attributes, security.get(), FALSE};
    const DWORD access = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
    HANDLE pipe = CreateNamedPipeW(name.c_str(), access, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                   PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, &attributes);
    return UniqueHandle(pipe == INVALID_HANDLE_VALUE ? nullptr : pipe);
}

PendingIo::PendingIo() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

OVERLAPPED* PendingIo::start() {
    overlapped_ = {};
    overlapped_.hEvent = event_.get();
    ResetEvent(event_.get());
    return &overlapped_;
}

PipeIo PendingIo::finish(HANDLE pipe, BOOL started, HANDLE stop, PipeClock::time_point deadline) {
    if (!started) {
        const DWORD error = GetLastError();
        // ERROR_MORE_DATA: part of a message came, and the call has ended.
        if (error != ERROR_IO_PENDING && error != ERROR_MORE_DATA) return {error, 0};
        if (error == ERROR_IO_PENDING) {
            const HANDLE waits[2] = {event_.get(), stop};
            const DWORD waited = WaitForMultipleObjects(stop != nullptr ? 2 : 1, waits, FALSE, millis_until(deadline));
            if (waited != WAIT_OBJECT_0) {
                CancelIoEx(pipe, &overlapped_);
                DWORD ignored = 0;
                GetOverlappedResult(pipe, &overlapped_, &ignored, TRUE);
                return {waited == WAIT_TIMEOUT ? DWORD{ERROR_TIMEOUT} : DWORD{ERROR_OPERATION_ABORTED}, 0};
            }
        }
    }
    DWORD bytes = 0;
    if (!GetOverlappedResult(pipe, &overlapped_, &bytes, FALSE)) return {GetLastError(), bytes};
    return {ERROR_SUCCESS, bytes};
}

}  // namespace vantrel::platform::windows
