#include "shell/app.h"

#include <algorithm>

#include "diagnostics.h"
#include "shell/bridge_script.h"
#include "shell/command_pool.h"
#include "shell/core_plugins.h"
#include "shell/window.h"

namespace vantrel::shell {

std::string to_script_literal(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string origin_of(std::string_view url) {
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) return {};
    const auto host_end = url.find_first_of("/?#", scheme_end + 3);
    return std::string(url.substr(0, host_end));
}

// ---- AppHandle -------------------------------------------------------------------------------

void AppHandle::exit(int code) const { core_->exit(code); }

void AppHandle::restart() const { core_->restart(); }

bool AppHandle::post(std::function<void()> task) const { return core_->backend().post(std::move(task)); }

ShellBackend& AppHandle::backend() const { return core_->backend(); }

bool AppHandle::on_ui_thread() const { return core_->backend().is_ui_thread(); }

void AppHandle::emit(std::string_view event, const nlohmann::json& payload) const { core_->emit(event, payload); }

EventListenerId AppHandle::listen(std::string event, std::function<void(const nlohmann::json&)> handler) const {
    return core_->events().listen_native(std::move(event), std::move(handler));
}

std::shared_ptr<Window> AppHandle::get_window(std::string_view label) const { return core_->window(label); }

const AppContext& AppHandle::context() const { return core_->context(); }

std::shared_ptr<void> AppHandle::state_by_type(std::type_index type) const { return core_->state(type); }

// ---- AppCore ---------------------------------------------------------------------------------

AppCore::AppCore(std::unique_ptr<ShellBackend> backend, AppContext context,
                 std::map<std::type_index, std::shared_ptr<void>> states, SetupHook setup, CommandHandler commands)
    : backend_(std::move(backend)),
      context_(std::move(context)),
      states_(std::move(states)),
      setup_(std::move(setup)),
      commands_(std::move(commands)) {}

std::shared_ptr<void> AppCore::state(std::type_index type) const {
    const auto found = states_.find(type);
    return found == states_.end() ? nullptr : found->second;
}

std::shared_ptr<Window> AppCore::window(std::string_view label) const {
    std::lock_guard lock(mutex_);
    const auto found = windows_.find(label);
    if (found == windows_.end() || !found->second->has_webview()) return nullptr;
    return found->second;
}

Plugin* AppCore::plugin(std::string_view name) const {
    std::lock_guard lock(mutex_);
    for (const auto& plugin : plugins_) {
        if (plugin->name() == name) return plugin.get();
    }
    return nullptr;
}

std::vector<std::string> AppCore::plugin_names() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const auto& plugin : plugins_) names.push_back(plugin->name());
    return names;
}

ShellResult<void> AppCore::add_plugin(std::unique_ptr<Plugin> plugin) {
    const auto name = plugin->name();
    const auto settings_it = context_.plugin_settings.find(name);
    const nlohmann::json settings = settings_it == context_.plugin_settings.end() ? nlohmann::json() : settings_it->second;
    if (auto ok = plugin->initialize(handle(), settings); !ok) return ok;
    std::lock_guard lock(mutex_);
    std::erase_if(plugins_, [&](const auto& p) { return p->name() == name; });
    plugins_.push_back(std::move(plugin));
    return {};
}

void AppCore::emit(std::string_view event, const nlohmann::json& payload) {
    // Native subscribers run inside the emission, on the emitting thread.
    for (const auto& handler : events_.native_handlers(event)) handler(payload);
    for (const auto& [label, ids] : events_.page_listeners(event)) {
        if (auto target = window(label)) (void)target->eval(page_event_script(event, payload, ids));
    }
}

void AppCore::exit(int code) { backend_->quit(code); }

void AppCore::restart() {
    std::vector<Plugin*> plugins;
    {
        std::lock_guard lock(mutex_);
        for (const auto& plugin : plugins_) plugins.push_back(plugin.get());
    }
    // The new process must not find this one still holding the instance or the shortcuts: it
    // would hand itself over to a process that is ending, or fail on taken keys.
    (void)run_on_ui_and_wait(*backend_, [&] {
        for (Plugin* plugin : plugins) plugin->release_for_restart();
    });
    backend_->restart();
}

void AppCore::create_windows() {
    for (const auto& config : context_.windows) {
        if (!config.create) continue;
        WindowSpec window_spec;
        window_spec.config = &config;
        window_spec.start_url = context_.use_dev_server ? context_.dev_url : std::string(kAssetOrigin) + "/" + config.url;
        if (config.label == "main" && !context_.start_url_override.empty()) window_spec.start_url = context_.start_url_override;
        // Only the main window gets the page-side bridge.
        if (config.label == "main") {
            window_spec.bridge_script = bridge_script(context_.use_dev_server ? origin_of(context_.dev_url) : "");
        }
        auto backend_window = backend_->create_window(window_spec, *this);
        auto window = std::make_shared<Window>(config.label, std::move(backend_window), *backend_);
        std::lock_guard lock(mutex_);
        windows_[config.label] = std::move(window);
    }
}

int AppCore::run() {
    return backend_->run([self = shared_from_this()] {
        self->create_windows();
        if (!self->setup_) return;
        if (auto ok = self->setup_(self->handle()); !ok) {
            diag::err("Failed to setup app: error encountered during setup hook: " + ok.error());
            self->backend_->quit(101);
        }
    });
}

InvokeResolver AppCore::page_resolver(const std::string& window_label, std::uint64_t call_id) {
    std::weak_ptr<AppCore> weak = weak_from_this();
    return InvokeResolver([weak, window_label, call_id](bool ok, const nlohmann::json& value) {
        auto self = weak.lock();
        if (!self) return;
        const auto script = "window.__VANTREL__&&window.__VANTREL__.__settle(" + std::to_string(call_id) + "," +
                            (ok ? "true" : "false") + "," + to_script_literal(value) + ");";
        // Settling may happen on any thread; the window posts the evaluation to the UI thread.
        std::shared_ptr<Window> target;
        {
            std::lock_guard lock(self->mutex_);
            const auto found = self->windows_.find(window_label);
            if (found != self->windows_.end()) target = found->second;
        }
        if (target) (void)target->eval(script);
    });
}

void AppCore::route_call(Invoke&& invoke, bool local_page) {
    const std::string& name = invoke.command;
    if (name.starts_with("plugin:")) {
        if (!context_.permissions.allows(name, invoke.window_label, local_page)) {
            invoke.resolver.reject("Command " + name + " not allowed by ACL");
            return;
        }
        const auto bar = name.find('|');
        const auto plugin_name = std::string_view(name).substr(7, bar == std::string::npos ? std::string::npos : bar - 7);
        const auto command = bar == std::string::npos ? std::string_view() : std::string_view(name).substr(bar + 1);
        Plugin* target = plugin(plugin_name);
        if (target == nullptr || bar == std::string::npos) {
            invoke.resolver.reject("Command " + name + " not found");
            return;
        }
        spawn_call(std::move(invoke), [target, command = std::string(command)](Invoke& call) {
            if (!target->handle(command, call)) call.resolver.reject("Command " + call.command + " not found");
        });
        return;
    }
    auto resolver = invoke.resolver;
    const auto command_name = invoke.command;
    if (!commands_ || !commands_(std::move(invoke))) resolver.reject("Command " + command_name + " not found");
}

void AppCore::on_page_message(const PageMessage& message) {
    // Only the program's own page may reach native code; anything else gets no answer at all.
    if (origin_of(message.page_url) != kAssetOrigin && !(context_.use_dev_server && origin_of(message.page_url) == origin_of(context_.dev_url))) {
        diag::err("[shell] ignored a bridge message from a page outside the program's origin");
        return;
    }
    nlohmann::json envelope = nlohmann::json::parse(message.text, nullptr, false);
    if (!envelope.is_object() || !envelope["id"].is_number_unsigned() || !envelope["cmd"].is_string() ||
        !envelope["args"].is_string()) {
        diag::err("[shell] ignored a malformed bridge message");
        return;
    }
    Invoke invoke{envelope["cmd"].get<std::string>(), nlohmann::json(), message.window_label, handle(),
                  page_resolver(message.window_label, envelope["id"].get<std::uint64_t>())};
    try {
        invoke.body = nlohmann::json::parse(envelope["args"].get<std::string>());
    } catch (const nlohmann::json::exception& error) {
        invoke.resolver.reject("invalid args body for command `" + invoke.command + "`: " + error.what());
        return;
    }
    route_call(std::move(invoke), true);
}

void AppCore::on_window_event(const std::string& label, const WindowEvent& event) {
    std::shared_ptr<Window> target;
    bool others_remain = false;
    {
        std::lock_guard lock(mutex_);
        const auto found = windows_.find(label);
        if (found != windows_.end()) target = found->second;
        for (const auto& [other, window] : windows_) {
            if (other != label && window->has_webview()) others_remain = true;
        }
    }
    if (target) target->dispatch_event(event);
    // With its last window closed the program has nothing left to show or to answer; it ends as on
    // the loop's quit message instead of lingering unseen.
    if (event.kind == WindowEventKind::Destroyed && !others_remain) exit(0);
}

// ---- AppBuilder ------------------------------------------------------------------------------

AppBuilder::AppBuilder() = default;

AppBuilder& AppBuilder::plugin(std::unique_ptr<Plugin> plugin) {
    const auto name = plugin->name();
    const auto existing = std::find_if(plugins_.begin(), plugins_.end(), [&](const auto& p) { return p->name() == name; });
    if (existing != plugins_.end()) {
        *existing = std::move(plugin);
    } else {
        plugins_.push_back(std::move(plugin));
    }
    return *this;
}

AppBuilder& AppBuilder::setup(SetupHook hook) {
    setup_ = std::move(hook);
    return *this;
}

AppBuilder& AppBuilder::invoke_handler(CommandHandler handler) {
    commands_ = std::move(handler);
    return *this;
}

std::vector<std::string> AppBuilder::plugin_names() const {
    std::vector<std::string> names;
    for (const auto& plugin : plugins_) names.push_back(plugin->name());
    return names;
}

ShellResult<App> AppBuilder::build(AppContext context, std::unique_ptr<ShellBackend> backend) {
    auto core = std::make_shared<AppCore>(std::move(backend), std::move(context), std::move(states_), std::move(setup_),
                                          std::move(commands_));
    for (auto& plugin : core_plugins()) {
        if (auto ok = core->add_plugin(std::move(plugin)); !ok) return std::unexpected(ok.error());
    }
    for (auto& plugin : plugins_) {
        const auto name = plugin->name();
        if (auto ok = core->add_plugin(std::move(plugin)); !ok) {
            return shell_error("PluginInitialization(\"" + name + "\", \"" + ok.error() + "\")");
        }
    }
    plugins_.clear();
    return App(std::move(core));
}

}  // namespace vantrel::shell
