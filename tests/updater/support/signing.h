#pragma once
// Minisign key pairs and signatures for tests: made in the test process with OpenSSL, or by
// Debian's `minisign` tool, an implementation independent of ours.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "support/temp_folder.h"

namespace vantrel::test {

std::string base64(std::string_view bytes);
std::span<const std::uint8_t> bytes_of(std::string_view text);

class TestSigner {
public:
    // A fresh Ed25519 key with this minisign key id (eight bytes, as stored).
    explicit TestSigner(std::array<std::uint8_t, 8> key_id = {1, 2, 3, 4, 5, 6, 7, 8});
    ~TestSigner();
    TestSigner(TestSigner&&) noexcept;

    [[nodiscard]] std::string public_key_file() const;  // the two-line public-key file
    // The four-line signature file.
    [[nodiscard]] std::string sign(std::string_view data, bool prehashed = true,
                                   std::string_view trusted_comment = "timestamp:1700000000\tfile:package") const;

private:
    struct Key;
    std::array<std::uint8_t, 8> key_id_;
    std::unique_ptr<Key> key_;
};

// The `minisign` program with a key pair of its own in a fresh folder.
class MinisignTool {
public:
    MinisignTool();
    [[nodiscard]] std::string public_key_file() const;
    // Signs `data` (legacy: over the file itself; otherwise prehashed) and answers the signature file.
    [[nodiscard]] std::string sign(std::string_view data, bool legacy) const;

private:
    testing::TempFolder temp_{"vantrel-minisign"};
    const std::filesystem::path& folder_ = temp_.path();
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view content);

}  // namespace vantrel::test
