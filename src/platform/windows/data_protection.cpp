#include "platform/data_protection.h"

#include <windows.h>

#include <dpapi.h>
#include <wincrypt.h>

#include "platform/windows/failure_text.h"
#include "platform/windows/handles.h"

namespace vantrel::platform {
namespace {

// DPAPI measures blobs in DWORDs.
bool fits_blob(std::span<const std::uint8_t> data) { return data.size() <= MAXDWORD; }

DATA_BLOB blob_of(std::span<const std::uint8_t> data) {
    return DATA_BLOB{static_cast<DWORD>(data.size()), const_cast<BYTE*>(data.data())};
}

Bytes take_blob(const DATA_BLOB& blob) {
    const windows::LocalMemory<BYTE> memory(blob.pbData);
    return Bytes(blob.pbData, blob.pbData + blob.cbData);
}

}  // namespace

Result<std::optional<Bytes>> protect(std::span<const std::uint8_t> data) {
    if (!fits_blob(data)) return fail(AppError::auth(windows::failure_text(ERROR_INVALID_PARAMETER)));
    DATA_BLOB in = blob_of(data);
    DATA_BLOB out{};
    // Current-user scope (no CRYPTPROTECT_LOCAL_MACHINE), no entropy, never a prompt.
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        return fail(AppError::auth(windows::last_failure_text()));
    }
    return take_blob(out);
}

std::expected<Bytes, NotProtected> unprotect(std::span<const std::uint8_t> content) {
    if (!fits_blob(content)) return std::unexpected(NotProtected{});
    DATA_BLOB in = blob_of(content);
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        return std::unexpected(NotProtected{});
    }
    return take_blob(out);
}

}  // namespace vantrel::platform
