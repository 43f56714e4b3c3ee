#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include "lib.h"
#include "support/signing.h"
#include "updater/minisign.h"

namespace vantrel {
namespace {

using test::bytes_of;
using updater::MinisignPublicKey;
using updater::MinisignSignature;
using ::testing::HasSubstr;

const std::string PACKAGE = "#!/bin/sh\necho 'Vantrel 2.3.0'\n" + std::string(5000, 'x');

shell::ShellResult<void> verify(std::string_view data, const std::string& signature_text, const std::string& key_text) {
    auto key = MinisignPublicKey::parse(key_text);
    auto signature = MinisignSignature::parse(signature_text);
    if (!key) return std::unexpected(key.error());
    if (!signature) return std::unexpected(signature.error());
    return updater::verify_minisign(bytes_of(data), *signature, *key);
}

std::string replace_line(const std::string& file, std::size_t index, const std::string& line) {
    std::vector<std::string> lines;
    std::istringstream in(file);
    for (std::string each; std::getline(in, each);) lines.push_back(each);
    lines.at(index) = line;
    std::string out;
    for (const auto& each : lines) out += each + "\n";
    return out;
}

TEST(Minisign, VerifiesSignaturesOfTheMinisignTool) {
    const test::MinisignTool tool;
    for (const bool legacy : {true, false}) {
        SCOPED_TRACE(legacy ? "legacy" : "prehashed");
        const auto signature = tool.sign(PACKAGE, legacy);
        ASSERT_TRUE(MinisignSignature::parse(signature));
        EXPECT_EQ(MinisignSignature::parse(signature)->prehashed, !legacy);
        // Both as the files are and as Base64, the way settings and manifests carry them.
        EXPECT_TRUE(verify(PACKAGE, signature, tool.public_key_file()));
        EXPECT_TRUE(verify(PACKAGE, test::base64(signature), test::base64(tool.public_key_file())));

        auto tampered = PACKAGE;
        tampered[20] ^= 1;
        EXPECT_THAT(verify(tampered, signature, tool.public_key_file()).error(), HasSubstr("does not verify"));
        EXPECT_FALSE(verify(PACKAGE.substr(0, PACKAGE.size() - 1), signature, tool.public_key_file()));

        const auto new_comment = replace_line(signature, 2, "trusted comment: vantrel test release 9.9.9");
        EXPECT_THAT(verify(PACKAGE, new_comment, tool.public_key_file()).error(), HasSubstr("trusted comment"));
    }
}

TEST(Minisign, VerifiesBothFormsOfAKeyMadeHere) {
    const test::TestSigner signer;
    for (const bool prehashed : {true, false}) {
        EXPECT_TRUE(verify(PACKAGE, signer.sign(PACKAGE, prehashed), signer.public_key_file()));
        EXPECT_TRUE(verify("", signer.sign("", prehashed), signer.public_key_file()));
    }
}

TEST(Minisign, RefusesAnotherKeyWithTheSameIdAndAnotherKeyId) {
    const test::TestSigner signer;
    const test::TestSigner impostor;  // same key id, other key
    const test::TestSigner other_id({8, 7, 6, 5, 4, 3, 2, 1});
    EXPECT_THAT(verify(PACKAGE, impostor.sign(PACKAGE), signer.public_key_file()).error(), HasSubstr("does not verify"));
    EXPECT_EQ(verify(PACKAGE, other_id.sign(PACKAGE), signer.public_key_file()).error(),
              "the package was signed with another key (key id 0102030405060708, expected 0807060504030201)");
}

TEST(Minisign, RefusesMalformedSignatures) {
    const test::TestSigner signer;
    const auto good = signer.sign(PACKAGE);
    const auto line = [&](std::size_t index) {
        std::istringstream in(good);
        std::string each;
        for (std::size_t i = 0; i <= index; ++i) std::getline(in, each);
        return each;
    };
    const std::string legacy_algorithm_bytes = "Xd" + std::string(72, '\0');
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"not Base64", "%%%%"},
        {"no trusted comment", line(0) + "\n" + line(1) + "\n"},
        {"truncated signature line", replace_line(good, 1, line(1).substr(0, 40))},
        {"blank in Base64", replace_line(good, 1, " " + line(1).substr(1))},
        {"unknown algorithm", replace_line(good, 1, test::base64(legacy_algorithm_bytes))},
        {"comment line renamed", replace_line(good, 2, "comment: " + line(2).substr(17))},
        {"short global signature", replace_line(good, 3, test::base64(std::string(63, 'g')))},
    };
    for (const auto& [name, text] : cases) {
        auto parsed = MinisignSignature::parse(text);
        ASSERT_FALSE(parsed) << name;
        EXPECT_THAT(parsed.error(), HasSubstr("malformed package signature")) << name;
    }
}

TEST(Minisign, ReadsTheConfiguredPublicKeyAndRefusesOthers) {
    const auto context = build_app_context({});
    const auto configured = context.plugin_settings.at("updater").at("pubkey").get<std::string>();
    auto key = MinisignPublicKey::parse(configured);
    ASSERT_TRUE(key) << key.error();
    EXPECT_EQ(updater::key_id_text(key->key_id), "1D599566371F6D93");

    for (const std::string& bad : std::vector<std::string>{"", "untrusted comment: x\n", test::base64("untrusted comment: x\nRWQ=\n"), "RWSTbR83"}) {
        EXPECT_FALSE(MinisignPublicKey::parse(bad)) << bad;
    }
}

}  // namespace
}  // namespace vantrel
