#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "diagnostics.h"
#include "platform/windows/handles.h"
#include "platform/windows/single_instance.h"
#include "platform/windows/text.h"
#include "child_process.h"
#include "test_window.h"

namespace vantrel::platform::windows {
namespace {

using Kind = InstanceOutcome::Kind;
using testing::pump_messages;

constexpr const char* kCallback = "vantrel://auth/callback?access_token=x&refresh_token=y";

std::string unique_identifier(const char* what) {
    return std::string("com.vantrel.test.") + what + "." + std::to_string(GetCurrentProcessId());
}

TEST(SingleInstance, ASecondProcessHandsItsInvocationOverAndEndsWithZero) {
    const auto identifier = unique_identifier("handover");
    std::vector<Invocation> received;
    auto first = claim_single_instance(identifier, current_invocation(), [&](Invocation handed) { received.push_back(handed); });
    ASSERT_EQ(first.kind, Kind::First) << first.reason;

    testing::ChildProcess second(L"SecondProcess.HandsOver", to_wide(kCallback), to_wide(identifier));
    EXPECT_EQ(second.wait(), 0u);
    pump_messages();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].working_directory, current_invocation().working_directory);
    ASSERT_EQ(received[0].args.size(), 3u);
    EXPECT_EQ(received[0].args[1], "--gtest_filter=SecondProcess.HandsOver");
    EXPECT_EQ(received[0].args[2], kCallback);

    // Released, the name is free for the next start.
    first.claim.reset();
    auto next = claim_single_instance(identifier, current_invocation(), {});
    EXPECT_EQ(next.kind, Kind::First) << next.reason;
}

// The second start itself, run only by the test above.
TEST(SecondProcess, HandsOver) {
    const auto identifier = testing::child_value();
    if (identifier.empty()) GTEST_SKIP() << "runs as the second process of another test";
    const auto outcome = claim_single_instance(to_utf8(identifier), current_invocation(), {});
    std::fflush(nullptr);
    std::_Exit(outcome.kind == Kind::HandedOver ? 0 : 3);
}

TEST(SingleInstance, MalformedOrUnsignedMessagesAreDropped) {
    std::vector<std::string> lines;
    diag::set_sink([&](diag::Stream, std::string_view line) { lines.emplace_back(line); });
    const auto identifier = unique_identifier("malformed");
    int received = 0;
    auto first = claim_single_instance(identifier, current_invocation(), [&](Invocation) { ++received; });
    ASSERT_EQ(first.kind, Kind::First) << first.reason;
    HWND target = FindWindowExW(HWND_MESSAGE, nullptr, L"VantrelSingleInstance", to_wide(identifier).c_str());
    ASSERT_NE(target, nullptr);
    const UniqueWindow sender(CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr));

    const auto send = [&](HWND from, ULONG_PTR tag, std::string bytes) {
        COPYDATASTRUCT data{tag, static_cast<DWORD>(bytes.size()), bytes.data()};
        return SendMessageW(target, WM_COPYDATA, reinterpret_cast<WPARAM>(from), reinterpret_cast<LPARAM>(&data));
    };
    const std::string whole = encode_handover({"C:\\", {"vantrel.exe", kCallback}});
    EXPECT_EQ(send(sender.get(), 0x56494831, whole.substr(0, whole.size() - 2)), FALSE);
    EXPECT_EQ(send(nullptr, 0x56494831, whole), FALSE);
    EXPECT_EQ(send(sender.get(), 42, whole), FALSE);
    EXPECT_EQ(received, 0);
    EXPECT_EQ(lines, (std::vector<std::string>{"[single-instance] dropped a hand-over: the message is cut short",
                                               "[single-instance] dropped a hand-over from another user"}));
    EXPECT_EQ(send(sender.get(), 0x56494831, whole), TRUE);
    EXPECT_EQ(received, 1);
    diag::set_sink({});
}

}  // namespace
}  // namespace vantrel::platform::windows
