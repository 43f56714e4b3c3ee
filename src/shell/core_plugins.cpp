#include "shell/core_plugins.h"

#include <cmath>
#include <limits>

#include "shell/app.h"
#include "shell/args.h"
#include "shell/window.h"

namespace vantrel::shell {
namespace {

template <class T>
void answer(Invoke& invoke, const ShellResult<T>& result) {
    if (!result) {
        invoke.resolver.reject(result.error());
    } else if constexpr (std::is_void_v<T>) {
        invoke.resolver.resolve(nullptr);
    } else {
        invoke.resolver.resolve(*result);
    }
}

ShellResult<std::int32_t> read_pixel(const nlohmann::json& value, const char* key) {
    if (!value.is_object() || !value.contains(key) || !value[key].is_number()) {
        return shell_error(std::string("expected a number for `") + key + "`");
    }
    const double number = value[key].get<double>();
    if (!std::isfinite(number)) return shell_error(std::string("`") + key + "` is not a finite number");
    constexpr double lo = std::numeric_limits<std::int32_t>::min();
    constexpr double hi = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::clamp(std::round(number), lo, hi));
}

class EventPlugin final : public Plugin {
public:
    std::string name() const override { return "event"; }
    bool handle(std::string_view command, Invoke& invoke) override {
        auto& events = invoke.app.core().events();
        if (command == "listen") {
            auto event = read_string_arg(invoke, "event");
            auto id = event ? read_integer_arg<EventListenerId>(invoke, "handler")
                            : ShellResult<EventListenerId>(std::unexpected(event.error()));
            if (!id) return invoke.resolver.reject(id.error()), true;
            events.listen_page(invoke.window_label, invoke.document, *event, *id);
            invoke.resolver.resolve(*id);
            return true;
        }
        if (command == "unlisten") {
            auto event = read_string_arg(invoke, "event");
            auto id = event ? read_integer_arg<EventListenerId>(invoke, "eventId")
                            : ShellResult<EventListenerId>(std::unexpected(event.error()));
            if (!id) return invoke.resolver.reject(id.error()), true;
            events.unlisten_page(invoke.window_label, invoke.document, *event, *id);
            invoke.resolver.resolve(nullptr);
            return true;
        }
        if (command == "emit" || command == "emit_to") {
            auto event = read_string_arg(invoke, "event");
            if (!event) return invoke.resolver.reject(event.error()), true;
            const auto& body = std::get<nlohmann::json>(invoke.body);
            const auto payload = body.contains("payload") ? body["payload"] : nlohmann::json();
            invoke.app.emit(*event, payload);
            invoke.resolver.resolve(nullptr);
            return true;
        }
        return false;
    }
};

class WindowPlugin final : public Plugin {
public:
    std::string name() const override { return "window"; }
    bool handle(std::string_view command, Invoke& invoke) override {
        auto label = read_string_arg(invoke, "label");
        if (!label) return invoke.resolver.reject(label.error()), true;
        auto window = invoke.app.get_window(*label);
        if (!window) return invoke.resolver.reject("window not found"), true;
        const auto value = [&] {
            const auto& body = std::get<nlohmann::json>(invoke.body);
            return body.contains("value") ? body["value"] : nlohmann::json();
        };
        if (command == "show") return answer(invoke, window->show()), true;
        if (command == "hide") return answer(invoke, window->hide()), true;
        if (command == "set_focus") return answer(invoke, window->set_focus()), true;
        if (command == "is_visible") return answer(invoke, window->is_visible()), true;
        if (command == "start_dragging") return answer(invoke, window->start_dragging()), true;
        if (command == "scale_factor") return answer(invoke, window->scale_factor()), true;
        if (command == "title") return invoke.resolver.resolve(invoke.app.context().product_name), true;
        if (command == "outer_position") {
            auto position = window->outer_position();
            if (!position) return invoke.resolver.reject(position.error()), true;
            return invoke.resolver.resolve({{"x", position->x}, {"y", position->y}}), true;
        }
        if (command == "outer_size" || command == "inner_size") {
            auto size = command == "outer_size" ? window->outer_size() : window->inner_size();
            if (!size) return invoke.resolver.reject(size.error()), true;
            return invoke.resolver.resolve({{"width", size->width}, {"height", size->height}}), true;
        }
        if (command == "set_position") {
            auto x = read_pixel(value(), "x");
            auto y = x ? read_pixel(value(), "y") : x;
            if (!y) return invoke.resolver.reject(y.error()), true;
            return answer(invoke, window->set_position({*x, *y})), true;
        }
        if (command == "set_size") {
            auto width = read_pixel(value(), "width");
            auto height = width ? read_pixel(value(), "height") : width;
            if (!height) return invoke.resolver.reject(height.error()), true;
            return answer(invoke, window->set_outer_size({std::max(*width, 1), std::max(*height, 1)})), true;
        }
        return false;
    }
};

class AppInfoPlugin final : public Plugin {
public:
    std::string name() const override { return "app"; }
    bool handle(std::string_view command, Invoke& invoke) override {
        const auto& context = invoke.app.context();
        if (command == "name") return invoke.resolver.resolve(context.package.name), true;
        if (command == "version") return invoke.resolver.resolve(context.package.version.text()), true;
        if (command == "identifier") return invoke.resolver.resolve(context.identifier), true;
        if (command == "shell_version") return invoke.resolver.resolve(kShellVersion), true;
        return false;
    }
};

}  // namespace

std::vector<std::unique_ptr<Plugin>> core_plugins() {
    std::vector<std::unique_ptr<Plugin>> plugins;
    plugins.push_back(std::make_unique<EventPlugin>());
    plugins.push_back(std::make_unique<WindowPlugin>());
    plugins.push_back(std::make_unique<AppInfoPlugin>());
    return plugins;
}

}  // namespace vantrel::shell
