#pragma once
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/global_shortcuts.h"
#include "platform/invocation.h"
#include "platform/single_instance.h"
#include "shell/types.h"
#include "shell/window.h"

namespace vantrel::shell {

struct WindowConfig;
struct AssetServer;

// Answers one page message, once at most and on the UI thread: the page-side global settles the
// call with the text. A message left unanswered gets nothing the global acts on.
using PageReply = std::function<void(const std::string& text)>;

// What the core tells a backend about a page: a message posted through the page's bridge.
struct PageMessage {
    std::string window_label;
    std::string page_url;  // the document's URL when the message arrived
    std::string text;      // the message as the page-side global posted it
    PageReply reply;       // answers this very message
};

// A load the web view is about to make, as the backend asks the core about it.
struct NavigationRequest {
    enum class Kind {
        Navigation,    // a frame of the window is to load the URL (sub-frames look the same)
        NewWindow,     // the page asks for a new window (window.open, a link with a target)
        MainDocument,  // the main frame's new document has answered from this URL
    };
    Kind kind = Kind::Navigation;
    std::string url;
    bool user_link = false;  // a link the user activated
};

// Callbacks from a backend into the shell's core, on the UI thread.
class BackendHost {
public:
    virtual ~BackendHost() = default;
    virtual void on_page_message(const PageMessage& message) = 0;
    virtual void on_window_event(const std::string& label, const WindowEvent& event) = 0;
    // Whether the load may go on; the backend refuses it otherwise.
    virtual bool on_navigation(const std::string& label, const NavigationRequest& request) = 0;
    // The main frame shows a new document from this URL.
    virtual void on_document_committed(const std::string& label, const std::string& url) = 0;
    // The window's page has gone without a successor: its web process ended.
    virtual void on_page_gone(const std::string& label) = 0;
};

struct WindowSpec {
    const WindowConfig* config;
    std::string start_url;
    std::string bridge_script;  // injected at document start; empty for windows without the bridge
};

// The platform side of the shell: event loop, UI thread and windows.
class ShellBackend {
public:
    virtual ~ShellBackend() = default;
    // Queues a task for the UI thread (first in, first out). False when the loop is gone.
    virtual bool post(std::function<void()> task) = 0;
    [[nodiscard]] virtual bool is_ui_thread() const = 0;
    // Runs the event loop on the calling thread, which becomes the UI thread; calls on_ready once
    // at its first ready event. Returns the exit code the loop ended with.
    virtual int run(std::function<void()> on_ready) = 0;
    // Ends the loop with a code; callable from any thread.
    virtual void quit(int code) = 0;
    // Starts the program again with the same arguments, then ends this process's loop with 0.
    virtual void restart() { quit(0); }
    // The icon of windows that set none of their own, as PNG bytes; UI thread only.
    virtual void set_default_window_icon(std::span<const std::uint8_t> png) { (void)png; }
    // UI thread only.
    virtual std::shared_ptr<WindowBackend> create_window(const WindowSpec& window_spec, BackendHost& host) = 0;

    // How this process was started: its working folder and its arguments, the program first.
    [[nodiscard]] virtual platform::Invocation invocation() const = 0;
    // Keeps the program to one running instance of `identifier` per user (see InstanceOutcome).
    virtual platform::InstanceOutcome claim_single_instance(std::string_view identifier, const platform::Invocation& mine,
                                                            platform::HandoverListener listener) = 0;
    // The system's global-shortcut facility; UI thread only, once the loop runs.
    virtual ShellResult<std::unique_ptr<platform::GlobalShortcuts>> create_global_shortcuts(
        platform::ShortcutListener listener) = 0;
};

}  // namespace vantrel::shell
