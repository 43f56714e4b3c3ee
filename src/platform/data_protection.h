#pragma once
// Per-user protection of data at rest: what protect() produces only the same user on the same
// system can turn back with unprotect().
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "state.h"

namespace vantrel::platform {

using Bytes = std::vector<std::uint8_t>;

// The protected form of the data. A refusal fails with an Auth error carrying the system's text.
Result<Bytes> protect(std::span<const std::uint8_t> data);

// The content could not be opened as protected data: it was never protected, was damaged, or
// belongs to someone else. Callers that also accept the plain form take the content unchanged.
struct NotProtected {};

// The original data of protected content.
std::expected<Bytes, NotProtected> unprotect(std::span<const std::uint8_t> content);

}  // namespace vantrel::platform
