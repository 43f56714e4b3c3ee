#include <windows.h>

#include <gtest/gtest.h>

#include <aclapi.h>
#include <sddl.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "diagnostics.h"
#include "platform/windows/failure_text.h"
#include "platform/windows/handles.h"
#include "platform/windows/handover_pipe.h"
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

    // Longer than the pipe's buffer: the message may arrive in parts. Started from another
    // folder, which travels with the arguments.
    const std::string link = std::string(kCallback) + "&state=" + std::string(12000, 's');
    wchar_t folder[MAX_PATH];
    ASSERT_NE(GetFullPathNameW((to_wide(current_invocation().working_directory) + L"\\..").c_str(), MAX_PATH, folder, nullptr), 0u);
    ASSERT_NE(to_utf8(folder), current_invocation().working_directory);
    testing::ChildProcess second(L"AsChild.SecondStartHandsOver", to_wide(link), to_wide(identifier), folder);
    EXPECT_EQ(second.wait(), 0u);
    pump_messages();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].working_directory, to_utf8(folder));
    ASSERT_EQ(received[0].args.size(), 3u);
    EXPECT_EQ(received[0].args[1], "--gtest_filter=AsChild.SecondStartHandsOver");
    EXPECT_EQ(received[0].args[2], link);

    // Released, the name is free for the next start.
    first.claim.reset();
    auto next = claim_single_instance(identifier, current_invocation(), {});
    EXPECT_EQ(next.kind, Kind::First) << next.reason;
}

TEST(SingleInstance, AFirstInstanceThatDoesNotTakeTheHandOverFailsTheLaterStart) {
    const auto identifier = unique_identifier("hung");
    std::vector<std::string> lines;
    diag::set_sink([&](diag::Stream, std::string_view line) { lines.emplace_back(line); });
    int received = 0;
    auto first = claim_single_instance(identifier, current_invocation(), [&](Invocation) { ++received; });
    ASSERT_EQ(first.kind, Kind::First) << first.reason;

    // This thread dispatches no message until the later start has ended: a hung first instance.
    testing::ChildProcess second(L"AsChild.SecondStartHandsOver", to_wide(kCallback), to_wide(identifier));
    ASSERT_EQ(WaitForSingleObject(second.handle(), 60000), WAIT_OBJECT_0);
    EXPECT_EQ(second.wait(), 4u);
    // Taken back when it was not taken in time, it is not carried out later either.
    pump_messages();
    EXPECT_EQ(received, 0);
    EXPECT_EQ(lines, std::vector<std::string>{"[single-instance] dropped a hand-over: the instance's window does not take it"});
    diag::set_sink({});
}

// The second start itself, run only by the tests above: 0 handed over, 4 not taken.
TEST(AsChild, SecondStartHandsOver) {
    const auto identifier = testing::child_value();
    if (identifier.empty()) GTEST_SKIP() << "runs as the second process of another test";
    const auto outcome = claim_single_instance(to_utf8(identifier), current_invocation(), {});
    if (outcome.kind != Kind::HandedOver) diag::err(outcome.reason);
    std::fflush(nullptr);
    std::_Exit(outcome.kind == Kind::HandedOver ? 0 : outcome.kind == Kind::Undelivered ? 4 : 3);
}

// What a sender can forge reaches nothing: the window takes no hand-over in a message, and the
// pipe drops what is not one.
TEST(SingleInstance, ForgedAndMalformedHandOversAreDropped) {
    // The pipe's lines come from the claim's own thread.
    std::mutex mutex;
    std::condition_variable logged;
    std::vector<std::string> lines;
    diag::set_sink([&](diag::Stream, std::string_view line) {
        const std::lock_guard lock(mutex);
        lines.emplace_back(line);
        logged.notify_all();
    });
    const auto identifier = unique_identifier("forged");
    int received = 0;
    auto first = claim_single_instance(identifier, current_invocation(), [&](Invocation) { ++received; });
    ASSERT_EQ(first.kind, Kind::First) << first.reason;
    HWND target = FindWindowExW(HWND_MESSAGE, nullptr, L"VantrelSingleInstance", to_wide(identifier).c_str());
    ASSERT_NE(target, nullptr);

    // The old way in: a copy-data message naming a window of this very user as its sender, and
    // the window's own wake-up message.
    std::string whole = encode_handover({"C:\\", {"vantrel.exe", kCallback}});
    COPYDATASTRUCT data{0x56494831, static_cast<DWORD>(whole.size()), whole.data()};
    EXPECT_EQ(SendMessageW(target, WM_COPYDATA, reinterpret_cast<WPARAM>(target), reinterpret_cast<LPARAM>(&data)), FALSE);
    EXPECT_EQ(SendMessageW(target, WM_APP + 0x148, 0, 0), 0);
    pump_messages();
    EXPECT_EQ(received, 0);

    const struct {
        std::string message;
        std::string line;
    } malformed[] = {
        {whole.substr(0, whole.size() - 2), "[single-instance] dropped a hand-over: the message is cut short"},
        {std::string(HANDOVER_MAX_BYTES + 1, 'V'), "[single-instance] dropped a hand-over: the message is too large"},
    };
    const std::wstring pipe_name = handover_pipe_name(to_wide(identifier));
    for (const auto& [message, line] : malformed) {
        std::unique_lock lock(mutex);
        lines.clear();
        lock.unlock();
        const UniqueHandle pipe(CreateFileW(pipe_name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(pipe) << last_failure_text();
        // The first instance may stop reading what is too large and close before the write ends.
        DWORD moved = 0;
        WriteFile(pipe.get(), message.data(), static_cast<DWORD>(message.size()), &moved, nullptr);
        char answer = HANDOVER_TAKEN;
        if (ReadFile(pipe.get(), &answer, 1, &moved, nullptr)) {
            EXPECT_EQ(answer, HANDOVER_NOT_TAKEN) << line;
        }
        lock.lock();
        logged.wait_for(lock, std::chrono::seconds(20), [&] { return !lines.empty(); });
        EXPECT_EQ(lines, std::vector<std::string>{line});
    }
    EXPECT_EQ(received, 0);
    diag::set_sink({});
}

std::wstring grant_event_name(const std::wstring& identifier) { return L"Local\\" + identifier + L".granted"; }

// Windows lets only the process that has the foreground (or one it allows) bring a window
// forward; Wine grants every request, so the later start's grant is watched where it is made.
TEST(SingleInstance, ALaterStartGrantsTheFirstInstanceTheForegroundBeforeItHandsOver) {
    const auto identifier = unique_identifier("foreground");
    const UniqueHandle granted(CreateEventW(nullptr, TRUE, FALSE, grant_event_name(to_wide(identifier)).c_str()));
    ASSERT_TRUE(granted);
    std::vector<bool> granted_when_handed;
    auto first = claim_single_instance(identifier, current_invocation(), [&](Invocation) {
        granted_when_handed.push_back(WaitForSingleObject(granted.get(), 0) == WAIT_OBJECT_0);
    });
    ASSERT_EQ(first.kind, Kind::First) << first.reason;
    testing::ChildProcess second(L"AsChild.SecondStartGrantsTheForeground", std::to_wstring(GetCurrentProcessId()),
                                 to_wide(identifier));
    EXPECT_EQ(second.wait(), 0u);
    pump_messages();
    EXPECT_EQ(granted_when_handed, std::vector<bool>{true});
}

// The later start of the test above: 0 when it handed over and granted the foreground to the
// process named after the filter, and to no other; 5 when it granted anything else.
TEST(AsChild, SecondStartGrantsTheForeground) {
    const auto identifier = testing::child_value();
    if (identifier.empty()) GTEST_SKIP() << "runs as the second process of another test";
    const auto mine = current_invocation();
    const DWORD first = std::stoul(mine.args.back());
    std::vector<DWORD> grants;
    const auto outcome = claim_single_instance(to_utf8(identifier), mine, {}, std::chrono::seconds(5), [&](DWORD process) {
        grants.push_back(process);
        const UniqueHandle granted(OpenEventW(EVENT_MODIFY_STATE, FALSE, grant_event_name(identifier).c_str()));
        if (granted) SetEvent(granted.get());
    });
    if (outcome.kind != Kind::HandedOver) diag::err(outcome.reason);
    std::fflush(nullptr);
    std::_Exit(outcome.kind != Kind::HandedOver ? 3 : grants == std::vector<DWORD>{first} ? 0 : 5);
}

// Holds the single instance of the identifier it is given until the event "<identifier>.done"
// is set, answering on its window meanwhile; run from a copy of this program, it is another program.
TEST(AsChild, HoldsTheInstance) {
    const auto identifier = testing::child_value();
    if (identifier.empty()) GTEST_SKIP() << "runs as the second process of another test";
    const UniqueHandle done(OpenEventW(SYNCHRONIZE, FALSE, (L"Local\\" + identifier + L".done").c_str()));
    auto held = claim_single_instance(to_utf8(identifier), current_invocation(), [](Invocation) {});
    if (!done || held.kind != Kind::First) std::_Exit(3);
    const HANDLE wait = done.get();
    while (MsgWaitForMultipleObjects(1, &wait, FALSE, 60000, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) pump_messages();
    held.claim.reset();
    std::fflush(nullptr);
    std::_Exit(0);
}

// Another program of the same user that holds the name first (its mutex, window and pipe) is not
// handed the start: the start runs on by itself.
TEST(SingleInstance, AnotherProgramHoldingTheNameIsNotHandedTheStart) {
    const auto identifier = unique_identifier("impostor");
    wchar_t own[MAX_PATH];
    ASSERT_NE(GetModuleFileNameW(nullptr, own, MAX_PATH), 0u);
    const std::wstring impostor = std::wstring(own).substr(0, std::wstring(own).find_last_of(L'\\') + 1) + L"impostor_program.exe";
    ASSERT_TRUE(CopyFileW(own, impostor.c_str(), FALSE)) << last_failure_text();
    const UniqueHandle done(CreateEventW(nullptr, TRUE, FALSE, (L"Local\\" + to_wide(identifier) + L".done").c_str()));
    {
        testing::ChildProcess holder(L"AsChild.HoldsTheInstance", L"", to_wide(identifier), {}, impostor);
        ASSERT_TRUE(holder.started());
        bool up = false;
        for (int i = 0; i < 3000 && !up; ++i) {
            up = FindWindowExW(HWND_MESSAGE, nullptr, L"VantrelSingleInstance", to_wide(identifier).c_str()) != nullptr;
            if (!up) Sleep(10);
        }
        ASSERT_TRUE(up) << "the other program did not take the name";

        const auto outcome = claim_single_instance(identifier, current_invocation(), {});
        EXPECT_EQ(outcome.kind, Kind::Alone);
        EXPECT_EQ(outcome.reason, "the running instance is not this program");
        SetEvent(done.get());
        EXPECT_EQ(holder.wait(), 0u);
    }
    DeleteFileW(impostor.c_str());
}

// This same program started at low integrity (as a sandboxed process of the user would be) and
// holding the name first is not handed the start either.
TEST(SingleInstance, TheSameProgramBelowThisIntegrityLevelIsNotHandedTheStart) {
    const auto identifier = unique_identifier("low");
    const std::wstring done_name = L"Local\\" + to_wide(identifier) + L".done";
    // Open to everyone, so the low-integrity holder can wait on it.
    SECURITY_ATTRIBUTES open{sizeof open, nullptr, FALSE};
    const UniqueHandle done(CreateEventW(&open, TRUE, FALSE, done_name.c_str()));
    HANDLE own = nullptr, low = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY | TOKEN_ADJUST_DEFAULT | TOKEN_ASSIGN_PRIMARY, &own));
    const UniqueHandle own_token(own);
    ASSERT_TRUE(DuplicateTokenEx(own, TOKEN_ALL_ACCESS, nullptr, SecurityImpersonation, TokenPrimary, &low));
    const UniqueHandle low_token(low);
    PSID low_sid = nullptr;
    ASSERT_TRUE(ConvertStringSidToSidW(L"S-1-16-4096", &low_sid));
    const LocalMemory<void> low_level(low_sid);
    TOKEN_MANDATORY_LABEL label{{low_sid, SE_GROUP_INTEGRITY}};
    if (!SetTokenInformation(low, TokenIntegrityLevel, &label, sizeof label + GetLengthSid(low_sid))) {
        GTEST_SKIP() << "this system cannot lower a token's integrity level: " << last_failure_text();
    }
    wchar_t program[MAX_PATH];
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(program) + L"\" --gtest_filter=AsChild.HoldsTheInstance";
    SetEnvironmentVariableW(testing::kChildVariable, to_wide(identifier).c_str());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    const BOOL made = CreateProcessAsUserW(low, program, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started);
    SetEnvironmentVariableW(testing::kChildVariable, nullptr);
    ASSERT_TRUE(made) << last_failure_text();
    CloseHandle(started.hThread);
    const UniqueHandle holder(started.hProcess);
    bool up = false;
    for (int i = 0; i < 3000 && !up && WaitForSingleObject(holder.get(), 0) == WAIT_TIMEOUT; ++i) {
        up = FindWindowExW(HWND_MESSAGE, nullptr, L"VantrelSingleInstance", to_wide(identifier).c_str()) != nullptr;
        if (!up) Sleep(10);
    }
    const auto outcome = up ? claim_single_instance(identifier, current_invocation(), {}) : InstanceOutcome{};
    SetEvent(done.get());
    WaitForSingleObject(holder.get(), 60000);
    ASSERT_TRUE(up) << "the low-integrity copy did not take the name";
    // A system that runs every process at one level (Wine) cannot show the refusal.
    if (outcome.kind == Kind::HandedOver) GTEST_SKIP() << "this system gave the copy this process's integrity level";
    EXPECT_EQ(outcome.kind, Kind::Alone);
    EXPECT_EQ(outcome.reason, "the running instance is not this program");
}

// The pipe carries this process's integrity level as its mandatory label, with no write from below.
TEST(SingleInstance, TheHandOverPipeIsLabelledWithThisIntegrityLevel) {
    const UniqueHandle pipe(create_handover_pipe(handover_pipe_name(to_wide(unique_identifier("label"))), true));
    ASSERT_TRUE(pipe) << last_failure_text();
    PACL label = nullptr;
    PSECURITY_DESCRIPTOR raw = nullptr;
    ASSERT_EQ(GetSecurityInfo(pipe.get(), SE_KERNEL_OBJECT, LABEL_SECURITY_INFORMATION, nullptr, nullptr, nullptr, &label, &raw),
              DWORD{ERROR_SUCCESS});
    const LocalMemory<void> descriptor(raw);
    if (label == nullptr || label->AceCount == 0) GTEST_SKIP() << "this system keeps no mandatory label on a pipe";
    void* ace = nullptr;
    ASSERT_TRUE(GetAce(label, 0, &ace));
    const auto* mandatory = static_cast<const SYSTEM_MANDATORY_LABEL_ACE*>(ace);
    EXPECT_EQ(mandatory->Header.AceType, SYSTEM_MANDATORY_LABEL_ACE_TYPE);
    EXPECT_EQ(mandatory->Mask, DWORD{SYSTEM_MANDATORY_LABEL_NO_WRITE_UP});
    const auto sid = const_cast<PSID>(static_cast<const void*>(&mandatory->SidStart));
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    const UniqueHandle own_token(token);
    DWORD size = 0;
    GetTokenInformation(token, TokenIntegrityLevel, nullptr, 0, &size);
    std::vector<std::uint8_t> level(size);
    ASSERT_TRUE(GetTokenInformation(token, TokenIntegrityLevel, level.data(), size, &size));
    EXPECT_TRUE(EqualSid(sid, reinterpret_cast<TOKEN_MANDATORY_LABEL*>(level.data())->Label.Sid));
}

}  // namespace
}  // namespace vantrel::platform::windows
