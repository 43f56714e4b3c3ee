#include "platform/windows/failure_text.h"

#include <cstdio>
#include <cwctype>
#include <string_view>

#include "platform/windows/handles.h"
#include "platform/windows/text.h"

namespace vantrel::platform::windows {
namespace {

std::string hex_code(std::uint32_t code) {
    char text[11];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
    return text;
}

}  // namespace

std::optional<std::string> system_message(std::uint32_t code) {
    wchar_t* raw = nullptr;
    const DWORD units = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<wchar_t*>(&raw), 0, nullptr);
    const LocalMemory<wchar_t> buffer(raw);
    if (units == 0 || !buffer) return std::nullopt;

    std::wstring_view message(buffer.get(), units);
    while (!message.empty() && std::iswspace(message.back())) message.remove_suffix(1);
    if (message.empty()) return std::nullopt;
    return to_utf8(message);
}

std::string failure_text(std::uint32_t code) {
    const auto message = system_message(code);
    if (!message) return hex_code(code);
    return *message + " (" + hex_code(code) + ")";
}

std::string last_failure_text() { return failure_text(GetLastError()); }

}  // namespace vantrel::platform::windows
