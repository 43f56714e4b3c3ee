// vantrel.exe itself under Wine, which has no WebView2 runtime: a first start sets itself up as
// far as its web view and then tells the user why it cannot go on; a second start meanwhile
// hands over to it. A start that cannot hand over, or whose shortcut another program holds, stops
// with its reason. The manifest the build puts in the program is read as the loader reads it.
#include <windows.h>

#include <tlhelp32.h>

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_shortcuts.h"
#include "config/embedded_config.h"
#include "key_presses.h"
#include "platform/windows/global_shortcuts.h"
#include "platform/windows/handles.h"
#include "platform/windows/single_instance.h"
#include "platform/windows/text.h"
#include "shell/webview2/host_window.h"

namespace vantrel::platform::windows {
namespace {

using ::testing::HasSubstr;

constexpr auto kPatience = std::chrono::seconds(90);  // a first start under Wine is slow
constexpr const char* kCallback = "vantrel://auth/callback?access_token=a&refresh_token=b";

std::wstring program_path() {
    wchar_t own[MAX_PATH];
    GetModuleFileNameW(nullptr, own, MAX_PATH);
    std::wstring path(own);
    return path.substr(0, path.find_last_of(L'\\') + 1) + L"vantrel.exe";
}

// One start of the program, its standard error read through a pipe once it has ended.
class ProgramRun {
public:
    ProgramRun(const std::wstring& arguments, DWORD flags = 0) {
        SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE read = nullptr, write = nullptr;
        if (!CreatePipe(&read, &write, &inheritable, 1 << 16)) return;
        errors_.reset(read);
        const UniqueHandle child_end(write);
        SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
        std::wstring command = L"\"" + program_path() + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdError = write;
        startup.hStdOutput = write;
        PROCESS_INFORMATION started{};
        if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr, &startup, &started)) {
            CloseHandle(started.hThread);
            process_.reset(started.hProcess);
            id_ = started.dwProcessId;
        }
    }
    ~ProgramRun() {
        if (process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) TerminateProcess(process_.get(), 1001);
    }

    [[nodiscard]] bool started() const { return process_ != nullptr; }
    [[nodiscard]] DWORD id() const { return id_; }
    [[nodiscard]] bool running() const { return process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT; }

    // The exit code, or 1000 when the program has not ended in time.
    DWORD wait() {
        if (!process_ || WaitForSingleObject(process_.get(), static_cast<DWORD>(kPatience / std::chrono::milliseconds(1))) != WAIT_OBJECT_0) {
            return 1000;
        }
        DWORD code = 1000;
        GetExitCodeProcess(process_.get(), &code);
        return code;
    }

    // Everything the program wrote; nothing while it still runs, since the pipe would not end.
    std::string errors() {
        std::string text;
        if (running()) return text;
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(errors_.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
        return text;
    }

    // A top-level window of this process with the class, waited for while the program runs.
    HWND find_window(const wchar_t* class_name) const {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (running() && std::chrono::steady_clock::now() < deadline) {
            struct Search {
                DWORD id;
                const wchar_t* class_name;
                HWND found;
            } search{id_, class_name, nullptr};
            EnumWindows(
                [](HWND window, LPARAM data) -> BOOL {
                    auto* wanted = reinterpret_cast<Search*>(data);
                    DWORD owner = 0;
                    GetWindowThreadProcessId(window, &owner);
                    wchar_t name[64] = {};
                    GetClassNameW(window, name, 64);
                    if (owner != wanted->id || std::wstring(name) != wanted->class_name) return TRUE;
                    wanted->found = window;
                    return FALSE;
                },
                reinterpret_cast<LPARAM>(&search));
            if (search.found != nullptr) return search.found;
            // The program's own end is the other way out of the wait.
            WaitForSingleObject(process_.get(), 100);
        }
        return nullptr;
    }

private:
    UniqueHandle process_;
    UniqueHandle errors_;
    DWORD id_ = 0;
};

// Whether the condition holds before the patience ends, asked again every 50 ms.
template <class Condition>
bool eventually(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        Sleep(50);
    }
    return true;
}

// The texts of a dialog's controls, one a line.
std::string control_texts(HWND dialog) {
    std::wstring texts;
    EnumChildWindows(
        dialog,
        [](HWND control, LPARAM data) -> BOOL {
            wchar_t text[1024] = {};
            GetWindowTextW(control, text, 1024);
            *reinterpret_cast<std::wstring*>(data) += std::wstring(text) + L"\n";
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&texts));
    return to_utf8(texts);
}

TEST(Program, SetsUpAsFarAsTheWebViewThenSaysWhyItCannotGoOn) {
    // A console of its own, for the start-up to leave.
    ProgramRun first(L"", CREATE_NEW_CONSOLE);
    ASSERT_TRUE(first.started());
    const HWND message_box = first.find_window(L"#32770");
    ASSERT_NE(message_box, nullptr) << "no message box; the program wrote: " << first.errors();

    // The box is found as soon as it exists; its text is set while it starts, so wait for it.
    std::string message;
    eventually([&] { return (message = control_texts(message_box)).find("WebView2 runtime") != std::string::npos; });
    EXPECT_THAT(message, HasSubstr("WebView2 runtime"));
    EXPECT_THAT(message, HasSubstr("(0x80070002)"));

    // The main window exists, kept out of the taskbar and on top, and is hidden rather than blank.
    const HWND main = first.find_window(shell::webview2::kHostWindowClass);
    ASSERT_NE(main, nullptr);
    const auto ex_style = static_cast<DWORD>(GetWindowLongPtrW(main, GWL_EXSTYLE));
    EXPECT_EQ(ex_style & (WS_EX_TOOLWINDOW | WS_EX_TOPMOST), DWORD{WS_EX_TOOLWINDOW | WS_EX_TOPMOST});
    EXPECT_NE(static_cast<DWORD>(GetWindowLongPtrW(main, GWL_STYLE)) & WS_POPUP, 0U);
    // Clear where the page is clear, as the set-up left it: the system composes the window by its
    // own pixels' alpha, which a layered style would take over, hiding the web view's child window.
    EXPECT_EQ(ex_style & WS_EX_LAYERED, 0U);
    EXPECT_FALSE(IsWindowVisible(main));
    // Kept out of captures, or the system's refusal is logged (Wine refuses).
    DWORD affinity = WDA_NONE;
    const bool excluded = GetWindowDisplayAffinity(main, &affinity) && affinity == WDA_EXCLUDEFROMCAPTURE;

    // The program's three shortcuts are taken: nobody else may register them now.
    {
        auto shortcuts = win32_global_shortcuts([](const Shortcut&, ShortcutState) {});
        ASSERT_TRUE(shortcuts) << shortcuts.error();
        for (const auto& shortcut : APP_SHORTCUTS) {
            const auto registered = (*shortcuts)->register_shortcut(shortcut);
            ASSERT_FALSE(registered);
            EXPECT_THAT(registered.error(), HasSubstr("already registered"));
        }
    }
    // A press of the first brings the hidden main window forward.
    testing::press_ctrl_shift('G');
    EXPECT_TRUE(eventually([&] { return IsWindowVisible(main) != FALSE; }));

    // The start-up left the console it was given.
    FreeConsole();
    EXPECT_FALSE(AttachConsole(first.id()));
    FreeConsole();

    // A second start hands its link over to the first and ends at once, with code 0.
    ProgramRun second(to_wide(kCallback));
    ASSERT_TRUE(second.started());
    EXPECT_EQ(second.wait(), 0U) << second.errors();
    EXPECT_TRUE(first.running());

    // Once the user has read the message the program ends with the start-up's failure code.
    PostMessageW(message_box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(first.wait(), 101U);
    const std::string errors = first.errors();
    EXPECT_THAT(errors, HasSubstr("error while running Vantrel: Vantrel needs the Microsoft Edge WebView2 runtime"));
    EXPECT_EQ(errors.find("[window] display affinity not set: ") != std::string::npos, !excluded) << errors;
}

// Holds every thread of a process still, as a hung program is held, until destroyed.
class FrozenProcess {
public:
    explicit FrozenProcess(DWORD id) {
        const UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
        THREADENTRY32 entry{};
        entry.dwSize = sizeof entry;
        for (BOOL more = Thread32First(snapshot.get(), &entry); more; more = Thread32Next(snapshot.get(), &entry)) {
            if (entry.th32OwnerProcessID != id) continue;
            UniqueHandle thread(OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID));
            if (thread && SuspendThread(thread.get()) != static_cast<DWORD>(-1)) threads_.push_back(std::move(thread));
        }
    }
    ~FrozenProcess() {
        for (const auto& thread : threads_) ResumeThread(thread.get());
    }
    FrozenProcess(const FrozenProcess&) = delete;
    FrozenProcess& operator=(const FrozenProcess&) = delete;
    [[nodiscard]] bool frozen() const { return !threads_.empty(); }

private:
    std::vector<UniqueHandle> threads_;
};

TEST(Program, ALaterStartThatIsNotTakenFailsWithItsReason) {
    // The running instance is the program itself, and a hung one: held still once it holds the
    // single instance (a later start hands over only to the same program).
    const auto identifier = nlohmann::json::parse(config::shell_config_json()).at("identifier").get<std::string>();
    ProgramRun first(L"");
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(eventually([&] {
        return FindWindowExW(HWND_MESSAGE, nullptr, L"VantrelSingleInstance", to_wide(identifier).c_str()) != nullptr;
    })) << "the first start did not take the single instance";
    const FrozenProcess hung(first.id());
    ASSERT_TRUE(hung.frozen());

    ProgramRun later(to_wide(kCallback));
    ASSERT_TRUE(later.started());
    EXPECT_EQ(later.wait(), 101U);
    EXPECT_THAT(later.errors(), HasSubstr("the running instance did not take this start: "));
}

TEST(Program, AShortcutHeldByAnotherProgramStopsTheStartUpWithItsError) {
    auto held = win32_global_shortcuts([](const Shortcut&, ShortcutState) {});
    ASSERT_TRUE(held) << held.error();
    ASSERT_TRUE((*held)->register_shortcut(APP_SHORTCUTS[1]));

    ProgramRun start(L"");
    ASSERT_TRUE(start.started());
    EXPECT_EQ(start.wait(), 101U);
    EXPECT_THAT(start.errors(), HasSubstr("HotKey already registered: Ctrl+Shift+L"));
}

// RT_MANIFEST and CREATEPROCESS_MANIFEST_RESOURCE_ID, spelled for the wide calls: the resource a
// program's loader takes its manifest from.
const wchar_t* const kManifestType = MAKEINTRESOURCEW(24);
const wchar_t* const kProgramManifest = MAKEINTRESOURCEW(1);

struct LibraryFree {
    void operator()(HMODULE module) const { FreeLibrary(module); }
};
struct ActivationContextRelease {
    void operator()(HANDLE context) const { ReleaseActCtx(context); }
};
using ActivationContext = std::unique_ptr<std::remove_pointer_t<HANDLE>, ActivationContextRelease>;

using ResourceImage = std::unique_ptr<std::remove_pointer_t<HMODULE>, LibraryFree>;

// The program's file mapped for its resources only, as Explorer reads it: no code of it runs.
ResourceImage resource_image(const std::wstring& program) {
    return ResourceImage(LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
}

// A resource's bytes, or none when the image has no such resource.
std::string resource_bytes(HMODULE image, const wchar_t* name, const wchar_t* type) {
    HRSRC found = FindResourceW(image, name, type);
    HGLOBAL loaded = found != nullptr ? LoadResource(image, found) : nullptr;
    const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
    return bytes != nullptr ? std::string(static_cast<const char*>(bytes), SizeofResource(image, found)) : std::string();
}

std::string manifest_text(const std::wstring& program) {
    const ResourceImage image = resource_image(program);
    return image ? resource_bytes(image.get(), kProgramManifest, kManifestType) : std::string();
}

std::wstring setting(HANDLE context, const wchar_t* name_space, const wchar_t* name) {
    wchar_t value[256] = {};
    SIZE_T written = 0;
    if (!QueryActCtxSettingsW(0, context, name_space, name, value, std::size(value), &written)) return L"(none)";
    return value;
}

// The identities of the assemblies the context holds after the program's own, as "name,key=value…".
std::vector<std::string> dependencies(HANDLE context) {
    // Each record is followed by the texts it points to.
    alignas(std::max_align_t) std::byte buffer[4096];
    SIZE_T needed = 0;
    if (!QueryActCtxW(0, context, nullptr, ActivationContextDetailedInformation, buffer, sizeof buffer, &needed)) return {};
    const DWORD count = reinterpret_cast<const ACTIVATION_CONTEXT_DETAILED_INFORMATION*>(buffer)->ulAssemblyCount;
    std::vector<std::string> found;
    for (DWORD index = 2; index <= count; ++index) {
        if (QueryActCtxW(0, context, &index, AssemblyDetailedInformationInActivationContext, buffer, sizeof buffer, &needed)) {
            const auto* assembly = reinterpret_cast<const ACTIVATION_CONTEXT_ASSEMBLY_DETAILED_INFORMATION*>(buffer);
            found.push_back(to_utf8(assembly->lpAssemblyEncodedAssemblyIdentity));
        }
    }
    return found;
}

TEST(Program, ItsManifestAsksForPerMonitorDpiCommonControls6AndWindows10) {
    const std::wstring program = program_path();
    const std::string text = manifest_text(program);
    ASSERT_FALSE(text.empty()) << "vantrel.exe has no manifest resource";
    // Windows 11 shares the entry of Windows 10.
    EXPECT_THAT(text, HasSubstr(R"(<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>)"));

    // The activation context the loader makes from it: a manifest the system cannot read would
    // stop the program before its first line.
    ACTCTXW request{};
    request.cbSize = sizeof request;
    request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    request.lpSource = program.c_str();
    request.lpResourceName = kProgramManifest;
    const ActivationContext context(CreateActCtxW(&request));
    ASSERT_NE(context.get(), INVALID_HANDLE_VALUE) << "the system refuses the manifest: " << GetLastError();

    EXPECT_EQ(setting(context.get(), L"http://schemas.microsoft.com/SMI/2016/WindowsSettings", L"dpiAwareness"),
              L"PerMonitorV2, PerMonitor");
    EXPECT_EQ(setting(context.get(), L"http://schemas.microsoft.com/SMI/2005/WindowsSettings", L"dpiAware"), L"true/pm");
    EXPECT_THAT(dependencies(context.get()),
                ::testing::ElementsAre(::testing::AllOf(::testing::StartsWith("Microsoft.Windows.Common-Controls,"),
                                                        HasSubstr("version=\"6."))));
}

// The awareness is the process's from its first window on: the main window, made at start-up,
// carries the awareness of the thread that made it.
TEST(Program, MakesItsMainWindowPerMonitorV2Aware) {
    if (!IsValidDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) {
        GTEST_SKIP() << "the system knows no per-monitor v2 awareness";
    }
    ProgramRun start(L"");
    ASSERT_TRUE(start.started());
    const HWND main = start.find_window(shell::webview2::kHostWindowClass);
    ASSERT_NE(main, nullptr) << start.errors();
    EXPECT_TRUE(AreDpiAwarenessContextsEqual(GetWindowDpiAwarenessContext(main), DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2));
}

// The version resource, as the file's properties in Explorer show it.
TEST(Program, ItsVersionResourceNamesTheProductAndItsVersion) {
    const std::wstring program = program_path();
    const DWORD size = GetFileVersionInfoSizeW(program.c_str(), nullptr);
    ASSERT_NE(size, 0U) << "vantrel.exe has no version resource: " << GetLastError();
    std::vector<std::byte> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(program.c_str(), 0, size, info.data()));

    void* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", &value, &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    const auto& fixed = *static_cast<const VS_FIXEDFILEINFO*>(value);
    EXPECT_EQ(fixed.dwSignature, 0xFEEF04BDU);
    EXPECT_EQ(fixed.dwFileVersionMS, MAKELONG(2, 2));  // 2.2
    EXPECT_EQ(fixed.dwFileVersionLS, 0U);              // .0.0
    EXPECT_EQ(fixed.dwProductVersionMS, MAKELONG(2, 2));
    EXPECT_EQ(fixed.dwProductVersionLS, 0U);
    EXPECT_EQ(fixed.dwFileType, static_cast<DWORD>(VFT_APP));

    // One translation: language neutral, Unicode.
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", &value, &length));
    ASSERT_EQ(length, 2 * sizeof(WORD));
    EXPECT_EQ(static_cast<const WORD*>(value)[0], 0x0000);
    EXPECT_EQ(static_cast<const WORD*>(value)[1], 1200);

    const struct {
        const wchar_t* name;
        const wchar_t* text;
    } strings[] = {
        {L"CompanyName", L"vantrel"},   {L"FileDescription", L"Vantrel"}, {L"ProductName", L"Vantrel"},
        {L"FileVersion", L"2.1.0"},     {L"ProductVersion", L"2.1.0"},
    };
    for (const auto& [name, text] : strings) {
        const std::wstring path = std::wstring(L"\\StringFileInfo\\000004b0\\") + name;
        ASSERT_TRUE(VerQueryValueW(info.data(), path.c_str(), &value, &length)) << to_utf8(name) << " is missing";
        EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(value)), text) << to_utf8(name);
    }
}

// An icon group as a program's resources keep it: the icon file's directory, each image named by
// the id of its own RT_ICON resource instead of its offset.
// RT_ICON and RT_GROUP_ICON, spelled for the wide calls.
const wchar_t* const kIconType = MAKEINTRESOURCEW(3);
const wchar_t* const kIconGroupType = MAKEINTRESOURCEW(14);

#pragma pack(push, 2)
struct IconGroupEntry {
    BYTE width;  // 0 for 256
    BYTE height;
    BYTE colours;
    BYTE reserved;
    WORD planes;
    WORD bits;
    DWORD bytes;
    WORD id;
};
struct IconGroupHeader {
    WORD reserved;
    WORD type;  // 1: icons
    WORD count;
};
#pragma pack(pop)

TEST(Program, ItsIconIsOneGroupOfSixPngImagesInItsSizeOrder) {
    const ResourceImage image = resource_image(program_path());
    ASSERT_TRUE(image) << GetLastError();
    // Explorer shows the first group; there is only the one.
    std::vector<std::wstring> groups;
    EnumResourceNamesW(
        image.get(), kIconGroupType,
        [](HMODULE, LPCWSTR, LPWSTR name, LONG_PTR found) -> BOOL {
            reinterpret_cast<std::vector<std::wstring>*>(found)->push_back(
                IS_INTRESOURCE(name) ? L"#" + std::to_wstring(reinterpret_cast<ULONG_PTR>(name)) : std::wstring(name));
            return TRUE;
        },
        reinterpret_cast<LONG_PTR>(&groups));
    ASSERT_THAT(groups, ::testing::ElementsAre(L"#1"));

    const std::string group = resource_bytes(image.get(), MAKEINTRESOURCEW(1), kIconGroupType);
    ASSERT_GE(group.size(), sizeof(IconGroupHeader));
    IconGroupHeader header{};
    std::memcpy(&header, group.data(), sizeof header);
    EXPECT_EQ(header.type, 1);
    ASSERT_EQ(group.size(), sizeof header + header.count * sizeof(IconGroupEntry));

    constexpr std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);
    std::vector<int> sizes;
    for (WORD index = 0; index < header.count; ++index) {
        IconGroupEntry entry{};
        std::memcpy(&entry, group.data() + sizeof header + index * sizeof entry, sizeof entry);
        const int size = entry.width == 0 ? 256 : entry.width;
        sizes.push_back(size);
        EXPECT_EQ(entry.height, entry.width) << size << " px is not square";
        const std::string png = resource_bytes(image.get(), MAKEINTRESOURCEW(entry.id), kIconType);
        ASSERT_EQ(png.size(), entry.bytes) << size << " px";
        EXPECT_TRUE(png.starts_with(kPngSignature)) << size << " px is not a PNG image";
        // The PNG's own header agrees with the directory: width then height, big-endian, at 16.
        ASSERT_GE(png.size(), 24U);
        const auto big_endian = [&](std::size_t at) {
            return (static_cast<unsigned char>(png[at]) << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
                   (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
        };
        EXPECT_EQ(big_endian(16), size);
        EXPECT_EQ(big_endian(20), size);
    }
    EXPECT_THAT(sizes, ::testing::ElementsAre(32, 16, 24, 48, 64, 256));
}

}  // namespace
}  // namespace vantrel::platform::windows
