#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "commands/window.h"
#include "support/test_app.h"
#include "transparent_background.h"

namespace vantrel {
namespace {

using nlohmann::json;
using testing::TestApp;

std::size_t count(const std::vector<std::string>& items, std::string_view item) {
    return static_cast<std::size_t>(std::count(items.begin(), items.end(), item));
}

TEST(TransparentBackground, ScriptIsTheFixedText) {
    EXPECT_EQ(TRANSPARENT_BACKGROUND_SCRIPT,
              "(function(){var t=[document.documentElement,document.body,document.getElementById('root')];function a(){"
              "t.forEach(function(e){if(e){e.style.background='transparent';e.style.backgroundColor='transparent';}});}"
              "a();requestAnimationFrame(function(){requestAnimationFrame(a);});setTimeout(a,50);})();");
    EXPECT_EQ(TRANSPARENT_BACKGROUND_SCRIPT.size(), 295u);
}

TEST(TransparentBackground, ReappliedOnTheListedWindowEventsOnly) {
    TestApp app;
    using K = shell::WindowEventKind;
    const std::pair<shell::WindowEvent, bool> cases[] = {
        {{K::Resized}, true},        {{K::Moved}, true},           {{K::ScaleFactorChanged}, true},
        {{K::ThemeChanged}, true},   {{K::Focused, true}, true},   {{K::Focused, false}, false},
        {{K::CloseRequested}, false}, {{K::Destroyed}, false},     {{K::DragDrop}, false},
    };
    auto& scripts = app.main_window().scripts;
    for (const auto& [event, expected] : cases) {
        scripts.clear();
        app.backend().post([&, event = event] { app.handle().core().on_window_event("main", event); });
        app.backend().flush();
        EXPECT_EQ(count(scripts, TRANSPARENT_BACKGROUND_SCRIPT), expected ? 1u : 0u) << int(event.kind);
    }
}

TEST(MainWindow, ClosingItEndsTheProgramWithCodeZero) {
    TestApp app;
    app.backend().post([&] { app.handle().core().on_window_event("main", {shell::WindowEventKind::CloseRequested}); });
    app.backend().flush();
    EXPECT_EQ(app.backend().exit_code, -1);
    app.backend().post([&] { app.handle().core().on_window_event("main", {shell::WindowEventKind::Destroyed}); });
    app.backend().flush();
    EXPECT_EQ(app.backend().exit_code, 0);
}

TEST(WindowCommands, ToggleVisibility) {
    TestApp app;
    auto& window = app.main_window();
    window.visible = false;
    EXPECT_EQ(app.call("toggle_visibility").value, json(true));
    app.backend().flush();
    EXPECT_TRUE(window.visible);
    EXPECT_EQ(count(window.ops, "focus"), 0u);
    EXPECT_EQ(count(window.scripts, TRANSPARENT_BACKGROUND_SCRIPT), 1u);

    EXPECT_EQ(app.call("toggle_visibility").value, json(false));
    app.backend().flush();
    EXPECT_FALSE(window.visible);
    EXPECT_EQ(count(window.scripts, TRANSPARENT_BACKGROUND_SCRIPT), 1u);
}

TEST(WindowCommands, ShowFocusesAndReappliesEvenWhenVisible) {
    TestApp app;
    auto& window = app.main_window();
    EXPECT_EQ(app.call("show_window").value, json(nullptr));
    app.backend().flush();
    EXPECT_EQ(window.ops, (std::vector<std::string>{"show", "focus"}));
    EXPECT_EQ(count(window.scripts, TRANSPARENT_BACKGROUND_SCRIPT), 1u);
    EXPECT_EQ(app.call("hide_window").value, json(nullptr));
    EXPECT_EQ(app.call("hide_window").value, json(nullptr));
    app.backend().flush();
    EXPECT_FALSE(window.visible);
}

TEST(WindowCommands, SizesPassUnchanged) {
    TestApp app;
    EXPECT_TRUE(app.call("set_window_size", json{{"width", 440.5}, {"height", 580}}).ok);
    EXPECT_TRUE(app.call("set_min_size", json{{"width", 64}, {"height", 64.25}}).ok);
    app.backend().flush();
    EXPECT_EQ(app.main_window().size.width, 440.5);
    EXPECT_EQ(app.main_window().size.height, 580);
    EXPECT_EQ(app.main_window().min_size.height, 64.25);

    const auto refused = app.call("set_window_size", json{{"width", "440"}, {"height", 580}});
    EXPECT_EQ(refused.value, json("invalid args `width` for command `set_window_size`: invalid type: string \"440\", "
                                  "expected f64"));
    const auto missing = app.call("set_window_size", json{{"width", 1}});
    EXPECT_EQ(missing.value,
              json("invalid args `height` for command `set_window_size`: command set_window_size missing required key "
                   "height"));
    app.backend().flush();
    EXPECT_EQ(count(app.main_window().ops, "set_size"), 1u);
}

TEST(WindowCommands, OpacityIsClampedAndWrittenShortest) {
    const std::pair<double, const char*> cases[] = {
        {-3, "0"}, {7, "1"}, {0.25, "0.25"}, {0.85, "0.85"}, {0, "0"}, {1, "1"}, {0.5, "0.5"},
        {1e-7, "0.0000001"}, {-0.0, "-0"}, {0.1 + 0.2, "0.30000000000000004"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(commands::opacity_text(value), text) << value;

    TestApp app;
    EXPECT_TRUE(app.call("set_opacity", json{{"opacity", 0.85}}).ok);
    app.backend().flush();
    EXPECT_EQ(count(app.main_window().scripts, "document.documentElement.style.opacity = '0.85'"), 1u);
    EXPECT_FALSE(app.call("set_opacity", json{{"opacity", "0.5"}}).ok);
    app.backend().flush();
    EXPECT_EQ(app.main_window().scripts.size(), 1u);
}

TEST(WindowCommands, EachFailsWithoutTheMainWindow) {
    TestApp app(assemble_builder({}), false);
    const std::pair<const char*, json> calls[] = {
        {"toggle_visibility", json::object()},
        {"show_window", json::object()},
        {"hide_window", json::object()},
        {"set_window_size", json{{"width", 1}, {"height", 1}}},
        {"set_min_size", json{{"width", 1}, {"height", 1}}},
        {"set_opacity", json{{"opacity", 1}}},
    };
    for (const auto& [name, body] : calls) {
        EXPECT_EQ(app.call(name, body).value, json("Window error: Main window not found")) << name;
    }
}

}  // namespace
}  // namespace vantrel
