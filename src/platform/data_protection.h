#pragma once
// Per-user protection of data at rest: what protect() produces only the same user on the same
// system can turn back with unprotect().
#include <expected>
#include <optional>
#include <span>

#include "platform/bytes.h"
#include "state.h"

namespace vantrel::platform {

// The protected form of the data, or none where this system offers no per-user protection service
// at all (on Linux: no Secret Service answers on the session bus); the caller decides whether the
// data may then be kept as it is. A service that answers but refuses fails with an Auth error
// carrying its text.
Result<std::optional<Bytes>> protect(std::span<const std::uint8_t> data);

// The content could not be opened as protected data: it was never protected, was damaged, or
// belongs to someone else. Callers that also accept the plain form take the content unchanged.
struct NotProtected {};

// The original data of protected content.
std::expected<Bytes, NotProtected> unprotect(std::span<const std::uint8_t> content);

}  // namespace vantrel::platform
