#include "shell/window.h"

#include "shell/backend.h"
#include "shell/ui_thread.h"

namespace vantrel::shell {
namespace {
constexpr const char* kLoopClosed = "the event loop is closed";
}

Window::Window(std::string label, std::shared_ptr<WindowBackend> backend, ShellBackend& shell)
    : label_(std::move(label)), backend_(std::move(backend)), shell_(shell) {}

ShellResult<void> Window::post(std::function<void(WindowBackend&)> op) {
    // On the UI thread an operation is carried out at once, as handlers of shortcuts and deep
    // links expect; from other threads it is queued behind what they requested before.
    if (shell_.is_ui_thread()) {
        op(*backend_);
        return {};
    }
    auto backend = backend_;
    if (!shell_.post([backend, op = std::move(op)] { op(*backend); })) return shell_error(kLoopClosed);
    return {};
}

template <class T>
ShellResult<T> Window::query(std::function<T(WindowBackend&)> op) {
    return run_on_ui_and_wait(shell_, [backend = backend_, op = std::move(op)] { return op(*backend); });
}

ShellResult<void> Window::show() {
    return post([](WindowBackend& w) { w.show(); });
}
ShellResult<void> Window::hide() {
    return post([](WindowBackend& w) { w.hide(); });
}
ShellResult<void> Window::set_focus() {
    return post([](WindowBackend& w) { w.focus(); });
}
ShellResult<bool> Window::is_visible() {
    return query<bool>([](WindowBackend& w) { return w.is_visible(); });
}
ShellResult<void> Window::set_size(LogicalSize size) {
    return post([size](WindowBackend& w) { w.set_size(size); });
}
ShellResult<void> Window::set_min_size(LogicalSize size) {
    return post([size](WindowBackend& w) { w.set_min_size(size); });
}
ShellResult<void> Window::set_position(PhysicalPosition position) {
    return post([position](WindowBackend& w) { w.set_outer_position(position); });
}
ShellResult<void> Window::set_outer_size(PhysicalSize size) {
    return post([size](WindowBackend& w) { w.set_outer_size(size); });
}
ShellResult<PhysicalPosition> Window::outer_position() {
    return query<PhysicalPosition>([](WindowBackend& w) { return w.outer_position(); });
}
ShellResult<PhysicalSize> Window::outer_size() {
    return query<PhysicalSize>([](WindowBackend& w) { return w.outer_size(); });
}
ShellResult<PhysicalSize> Window::inner_size() {
    return query<PhysicalSize>([](WindowBackend& w) { return w.inner_size(); });
}
ShellResult<double> Window::scale_factor() {
    return query<double>([](WindowBackend& w) { return w.scale_factor(); });
}
ShellResult<void> Window::start_dragging() {
    auto outcome = query<ShellResult<void>>([](WindowBackend& w) { return w.start_dragging(); });
    if (!outcome) return std::unexpected(outcome.error());
    return *outcome;
}
ShellResult<void> Window::eval(std::string script) {
    if (!backend_->has_webview()) return shell_error("the window has no web view");
    return post([script = std::move(script)](WindowBackend& w) { w.evaluate_script(script); });
}
ShellResult<void*> Window::native_handle() {
    return query<void*>([](WindowBackend& w) { return w.native_handle(); });
}
bool Window::has_webview() const { return backend_->has_webview(); }

void Window::on_window_event(EventHandler handler) {
    std::lock_guard lock(handlers_mutex_);
    handlers_.push_back(std::move(handler));
}

void Window::dispatch_event(const WindowEvent& event) {
    std::vector<EventHandler> handlers;
    {
        std::lock_guard lock(handlers_mutex_);
        handlers = handlers_;
    }
    for (auto& handler : handlers) handler(event);
}

}  // namespace vantrel::shell
