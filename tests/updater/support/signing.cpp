#include "support/signing.h"

#include <openssl/evp.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace vantrel::test {
namespace {

void check(bool ok, const std::string& what) {
    if (!ok) throw std::runtime_error("test signing: " + what);
}

std::string ed25519_sign(EVP_PKEY* key, std::string_view message) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    check(EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key) == 1, "sign init");
    std::string signature(64, '\0');
    std::size_t size = signature.size();
    check(EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                         reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1 &&
              size == 64,
          "sign");
    return signature;
}

std::string blake2b512(std::string_view data) {
    std::string digest(64, '\0');
    unsigned size = 0;
    check(EVP_Digest(data.data(), data.size(), reinterpret_cast<unsigned char*>(digest.data()), &size, EVP_blake2b512(),
                     nullptr) == 1,
          "hash");
    return digest;
}

void run_minisign(const std::string& arguments) {
    const std::string command = "minisign " + arguments + " >/dev/null 2>&1 </dev/null";
    check(std::system(command.c_str()) == 0, "`" + command + "` failed (is Debian's minisign installed?)");
}

}  // namespace

std::string base64(std::string_view bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int size = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                     reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(size));
    return out;
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

struct TestSigner::Key {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey{EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), &EVP_PKEY_free};
};

TestSigner::TestSigner(std::array<std::uint8_t, 8> key_id) : key_id_(key_id), key_(std::make_unique<Key>()) {
    check(key_->pkey != nullptr, "key generation");
}
TestSigner::~TestSigner() = default;
TestSigner::TestSigner(TestSigner&&) noexcept = default;

std::string TestSigner::public_key_file() const {
    std::string raw(32, '\0');
    std::size_t size = raw.size();
    check(EVP_PKEY_get_raw_public_key(key_->pkey.get(), reinterpret_cast<unsigned char*>(raw.data()), &size) == 1, "public key");
    const std::string id(key_id_.begin(), key_id_.end());
    return "untrusted comment: minisign public key made by a test\n" + base64("Ed" + id + raw) + "\n";
}

std::string TestSigner::sign(std::string_view data, bool prehashed, std::string_view trusted_comment) const {
    const std::string signature = prehashed ? ed25519_sign(key_->pkey.get(), blake2b512(data)) : ed25519_sign(key_->pkey.get(), data);
    const std::string global = ed25519_sign(key_->pkey.get(), signature + std::string(trusted_comment));
    const std::string id(key_id_.begin(), key_id_.end());
    return "untrusted comment: signature made by a test\n" + base64((prehashed ? "ED" : "Ed") + id + signature) +
           "\ntrusted comment: " + std::string(trusted_comment) + "\n" + base64(global) + "\n";
}

MinisignTool::MinisignTool() {
    run_minisign("-G -W -p " + (folder_ / "key.pub").string() + " -s " + (folder_ / "key.sec").string());
}

std::string MinisignTool::public_key_file() const { return read_file(folder_ / "key.pub"); }

std::string MinisignTool::sign(std::string_view data, bool legacy) const {
    const auto file = folder_ / "package";
    write_file(file, data);
    run_minisign(std::string("-S") + (legacy ? " -l" : "") + " -s " + (folder_ / "key.sec").string() + " -m " + file.string() +
                 " -t 'vantrel test release'");
    return read_file(folder_ / "package.minisig");
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    check(in.good(), "cannot read " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const std::filesystem::path& path, std::string_view content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    check(out.good(), "cannot write " + path.string());
}

}  // namespace vantrel::test
