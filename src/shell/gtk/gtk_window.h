#pragma once
#include <memory>
#include <optional>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/backend.h"
#include "shell/context.h"
#include "shell/gtk/glib_owned.h"

namespace vantrel::shell::gtk {

// One GTK top-level window holding a WebKit web view. Lives on the UI thread only.
class GtkWindowBackend final : public WindowBackend {
public:
    // accelerated: whether the web view composites through GL.
    GtkWindowBackend(const WindowSpec& window_spec, BackendHost& host, bool accelerated);
    ~GtkWindowBackend() override;

    void show() override;
    void hide() override;
    void focus() override;
    [[nodiscard]] bool is_visible() const override;
    void set_size(LogicalSize size) override;
    void set_min_size(LogicalSize size) override;
    void set_outer_position(PhysicalPosition position) override;
    void set_outer_size(PhysicalSize size) override;
    [[nodiscard]] PhysicalPosition outer_position() const override;
    [[nodiscard]] PhysicalSize outer_size() const override;
    [[nodiscard]] PhysicalSize inner_size() const override;
    [[nodiscard]] double scale_factor() const override;
    ShellResult<void> start_dragging() override;
    void evaluate_script(const std::string& script) override;
    [[nodiscard]] bool has_webview() const override { return view_ != nullptr; }
    [[nodiscard]] void* native_handle() const override;

private:
    static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self);
    static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
    static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
    static void on_scale_changed(GObject*, GParamSpec*, gpointer self);
    static void on_theme_changed(GObject*, GParamSpec*, gpointer self);
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);
    static gboolean on_draw(GtkWidget*, cairo_t* cr, gpointer self);
    static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                      gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
    void emit(WindowEventKind kind, bool focused = false);
    void apply_min_size(double width, double height);

    // The minimum the configuration or set_min_size asked for; a smaller set_size lowers the
    // window's effective minimum for that request only.
    double min_width_ = 0, min_height_ = 0;

    std::string label_;
    BackendHost& host_;
    GlibOwned<GtkWidget, g_object_unref> window_;
    // Owned by the window it sits in, and gone with it (on_destroy forgets it).
    WebKitWebView* view_ = nullptr;
    bool transparent_ = false;
    int last_x_ = 0, last_y_ = 0, last_width_ = 0, last_height_ = 0;
    // The last press of the pointer's first button on the view: a move the page asks for later
    // starts from that press, which the bridge call does not carry.
    struct Press {
        guint32 time = 0;
        int x_root = 0, y_root = 0;
    };
    std::optional<Press> primary_press_;
    bool have_geometry_ = false;
    gulong theme_handler_ = 0;
};

}  // namespace vantrel::shell::gtk
