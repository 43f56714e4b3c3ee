#pragma once
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "shell/types.h"

namespace vantrel::shell {

// What a platform backend does for one window. Every member is called on the UI thread only.
class WindowBackend {
public:
    virtual ~WindowBackend() = default;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void focus() = 0;
    [[nodiscard]] virtual bool is_visible() const = 0;
    virtual void set_size(LogicalSize size) = 0;
    virtual void set_min_size(LogicalSize size) = 0;
    virtual void set_outer_position(PhysicalPosition position) = 0;
    virtual void set_outer_size(PhysicalSize size) = 0;
    [[nodiscard]] virtual PhysicalPosition outer_position() const = 0;
    [[nodiscard]] virtual PhysicalSize outer_size() const = 0;
    [[nodiscard]] virtual PhysicalSize inner_size() const = 0;
    [[nodiscard]] virtual double scale_factor() const = 0;
    virtual ShellResult<void> start_dragging() = 0;
    virtual void evaluate_script(const std::string& script) = 0;
    [[nodiscard]] virtual bool has_webview() const = 0;
    // The platform window handle (an HWND on Windows, an X11 window id on Linux), or nullptr.
    [[nodiscard]] virtual void* native_handle() const = 0;
};

class ShellBackend;

// A window by label, usable from any thread. Setters hand the operation to the UI thread and
// return as soon as it is accepted; queries wait for the UI thread's answer (inline when already
// on it). Operations are carried out in the order they were requested.
class Window : public std::enable_shared_from_this<Window> {
public:
    using EventHandler = std::function<void(const WindowEvent&)>;

    Window(std::string label, std::shared_ptr<WindowBackend> backend, ShellBackend& shell);

    [[nodiscard]] const std::string& label() const { return label_; }

    ShellResult<void> show();
    ShellResult<void> hide();
    ShellResult<void> set_focus();
    ShellResult<bool> is_visible();
    ShellResult<void> set_size(LogicalSize size);
    ShellResult<void> set_min_size(LogicalSize size);
    ShellResult<void> set_position(PhysicalPosition position);
    ShellResult<void> set_outer_size(PhysicalSize size);
    ShellResult<PhysicalPosition> outer_position();
    ShellResult<PhysicalSize> outer_size();
    ShellResult<PhysicalSize> inner_size();
    ShellResult<double> scale_factor();
    ShellResult<void> start_dragging();
    ShellResult<void> eval(std::string script);
    ShellResult<void*> native_handle();
    [[nodiscard]] bool has_webview() const;

    void on_window_event(EventHandler handler);
    // Called by the backend on the UI thread.
    void dispatch_event(const WindowEvent& event);

private:
    ShellResult<void> post(std::function<void(WindowBackend&)> op);
    template <class T>
    ShellResult<T> query(std::function<T(WindowBackend&)> op);

    std::string label_;
    std::shared_ptr<WindowBackend> backend_;
    ShellBackend& shell_;
    std::mutex handlers_mutex_;
    std::vector<EventHandler> handlers_;
};

}  // namespace vantrel::shell
