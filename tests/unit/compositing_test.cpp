#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "shell/gtk/compositing.h"

namespace vantrel::shell::gtk {
namespace {

struct Case {
    std::optional<std::string> renderer;
    const char* setting;
    bool transparent;
    bool accelerated;
    std::string line;
};

TEST(Compositing, SoftwareOrMissingGlPaintsOpaqueWindowsWithoutItAndTheUsersSettingDecidesFirst) {
    const Case cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", nullptr, false, false,
         "not accelerated (software GL renderer llvmpipe (LLVM 15.0.6, 256 bits))"},
        {"softpipe", nullptr, false, false, "not accelerated (software GL renderer softpipe)"},
        {"zink (llvmpipe (LLVM 15.0.6, 256 bits))", nullptr, false, false,
         "not accelerated (software GL renderer zink (llvmpipe (LLVM 15.0.6, 256 bits)))"},
        {"Mesa DRI Intel(R) HD Graphics 620 (KBL GT2)", nullptr, false, true,
         "accelerated (GL renderer Mesa DRI Intel(R) HD Graphics 620 (KBL GT2))"},
        {"virgl (ANGLE (NVIDIA, Vulkan 1.3))", nullptr, true, true,
         "accelerated (GL renderer virgl (ANGLE (NVIDIA, Vulkan 1.3)))"},
        {std::nullopt, nullptr, false, false, "not accelerated (no GL renderer)"},
        // Without compositing a transparent view keeps the traces of moved content.
        {"llvmpipe (LLVM 15.0.6, 256 bits)", nullptr, true, true,
         "accelerated (software GL renderer llvmpipe (LLVM 15.0.6, 256 bits), kept for a transparent window)"},
        {std::nullopt, nullptr, true, true, "accelerated (no GL renderer, kept for a transparent window)"},
        // The setting wins either way, and a value it does not know is said and left aside.
        {"llvmpipe", "on", false, true, "accelerated (VANTREL_HARDWARE_ACCELERATION=on)"},
        {std::nullopt, "on", false, true, "accelerated (VANTREL_HARDWARE_ACCELERATION=on)"},
        {"llvmpipe", "off", true, false, "not accelerated (VANTREL_HARDWARE_ACCELERATION=off)"},
        {"AMD Radeon RX 6600 (radeonsi, navi23)", "off", false, false,
         "not accelerated (VANTREL_HARDWARE_ACCELERATION=off)"},
        {"llvmpipe", "ON", false, false,
         "not accelerated (software GL renderer llvmpipe; VANTREL_HARDWARE_ACCELERATION=ON is neither on nor off)"},
        {"AMD Radeon RX 6600", "", false, true,
         "accelerated (GL renderer AMD Radeon RX 6600; VANTREL_HARDWARE_ACCELERATION= is neither on nor off)"},
    };
    for (const auto& c : cases) {
        const auto choice = choose_compositing(c.renderer, c.setting, c.transparent);
        EXPECT_EQ(choice.accelerated, c.accelerated) << c.line;
        EXPECT_EQ(compositing_line("main", choice), "[shell] web view compositing of main: " + c.line);
    }
}

}  // namespace
}  // namespace vantrel::shell::gtk
