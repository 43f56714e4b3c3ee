#pragma once
// What every driver shares: the input as text, and a diagnostics sink that keeps the fuzzer's
// output readable while holding every line to the one-line rule.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "diagnostics.h"

namespace vantrel::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

inline std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A finding of the driver's own checks: abort, so that libFuzzer keeps the input.
inline void check(bool holds) {
    if (!holds) std::abort();
}

// A line break inside a diagnostic line would let outside text start a line of its own.
inline void quiet_single_line_diagnostics() {
    diag::set_sink([](diag::Stream, std::string_view line) { check(line.find_first_of("\r\n") == std::string_view::npos); });
}

}  // namespace vantrel::fuzz
