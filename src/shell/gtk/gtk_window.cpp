#include "shell/gtk/gtk_window.h"

#include <algorithm>
#include <cmath>

#include <gdk/gdkx.h>

#include "diagnostics.h"
#include "shell/app.h"
#include "shell/gtk/glib_owned.h"

namespace vantrel::shell::gtk {
namespace {

// GTK takes sizes as ints in logical pixels; anything it cannot take is brought into range first.
int to_gtk_length(double value) {
    if (!std::isfinite(value)) return 1;
    return static_cast<int>(std::clamp(std::round(value), 1.0, 32767.0));
}

int to_gtk_coordinate(double value) {
    if (!std::isfinite(value)) return 0;
    return static_cast<int>(std::clamp(std::round(value), -32768.0, 32767.0));
}

std::string message_text(JSCValue* value) {
    if (value == nullptr || !jsc_value_is_string(value)) return {};
    g_autofree gchar* text = jsc_value_to_string(value);
    return text ? text : "";
}

// The reply of one script message, held until the call's answer comes, which may be from a
// command worker. WebKit's objects are let go of on the UI thread, where they belong.
class ScriptReply {
public:
    ScriptReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}

    static std::shared_ptr<ScriptReply> hold(WebKitScriptMessageReply* reply, JSCContext* context) {
        return {new ScriptReply(reply, context), [](ScriptReply* held) {
                    if (g_main_context_is_owner(nullptr)) {
                        delete held;
                        return;
                    }
                    g_idle_add(
                        [](gpointer data) -> gboolean {
                            delete static_cast<ScriptReply*>(data);
                            return G_SOURCE_REMOVE;
                        },
                        held);
                }};
    }

    // On the UI thread. A reply dropped unsent answers the page with nothing (undefined).
    void send(const std::string& text) const {
        g_autoptr(JSCValue) value = jsc_value_new_string(context_.get(), text.c_str());
        webkit_script_message_reply_return_value(reply_.get(), value);
    }

private:
    GlibOwned<WebKitScriptMessageReply, webkit_script_message_reply_unref> reply_;
    GlibOwned<JSCContext, g_object_unref> context_;
};

}  // namespace

GtkWindowBackend::GtkWindowBackend(const WindowSpec& window_spec, BackendHost& host, bool accelerated)
    : label_(window_spec.config->label), host_(host), transparent_(window_spec.config->transparent) {
    const WindowConfig& config = *window_spec.config;
    // GTK keeps its top-level windows; this reference keeps ours valid until we destroy it.
    window_.reset(GTK_WIDGET(g_object_ref_sink(gtk_window_new(GTK_WINDOW_TOPLEVEL))));
    gtk_window_set_title(GTK_WINDOW(window_.get()), config.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_.get()), to_gtk_length(config.width), to_gtk_length(config.height));
    gtk_window_set_resizable(GTK_WINDOW(window_.get()), config.resizable);
    gtk_window_set_decorated(GTK_WINDOW(window_.get()), config.decorations);
    gtk_window_set_keep_above(GTK_WINDOW(window_.get()), config.always_on_top);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window_.get()), config.skip_taskbar);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(window_.get()), config.skip_taskbar);
    gtk_window_set_accept_focus(GTK_WINDOW(window_.get()), config.focusable);
    gtk_window_set_deletable(GTK_WINDOW(window_.get()), config.closable);
    // contentProtected has no X11 counterpart (any client may read the screen), so it does nothing
    // here; the Win32 side sets the display affinity instead.
    if (config.center) gtk_window_set_position(GTK_WINDOW(window_.get()), GTK_WIN_POS_CENTER);
    min_width_ = config.min_width.value_or(0);
    min_height_ = config.min_height.value_or(0);
    if (config.min_width || config.min_height) apply_min_size(min_width_, min_height_);

    if (transparent_) {
        GdkScreen* screen = gtk_widget_get_screen(window_.get());
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window_.get(), visual);
        gtk_widget_set_app_paintable(window_.get(), TRUE);
        g_signal_connect(window_.get(), "draw", G_CALLBACK(on_draw), this);
    }

    g_autoptr(WebKitUserContentManager) content = webkit_user_content_manager_new();
    if (!window_spec.bridge_script.empty()) {
        g_autoptr(WebKitUserScript) script =
            webkit_user_script_new(window_spec.bridge_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        // Each call's answer goes back as the reply to its own message.
        const std::string signal = std::string("script-message-with-reply-received::") + kBridgeChannel;
        g_signal_connect(content, signal.c_str(), G_CALLBACK(on_script_message), this);
        webkit_user_content_manager_register_script_message_handler_with_reply(content, kBridgeChannel, nullptr);
    }
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
    if (!accelerated) {
        webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view_),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    if (transparent_) {
        const GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(view_, &clear);
    }
    gtk_container_add(GTK_CONTAINER(window_.get()), GTK_WIDGET(view_));
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
    g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button_press), this);

    g_signal_connect(window_.get(), "configure-event", G_CALLBACK(on_configure), this);
    g_signal_connect(window_.get(), "focus-in-event", G_CALLBACK(on_focus_in), this);
    g_signal_connect(window_.get(), "focus-out-event", G_CALLBACK(on_focus_out), this);
    g_signal_connect(window_.get(), "notify::scale-factor", G_CALLBACK(on_scale_changed), this);
    g_signal_connect(window_.get(), "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(window_.get(), "destroy", G_CALLBACK(on_destroy), this);
    theme_handler_ = g_signal_connect(gtk_settings_get_default(), "notify::gtk-theme-name", G_CALLBACK(on_theme_changed), this);

    webkit_web_view_load_uri(view_, window_spec.start_url.c_str());
    gtk_widget_show(GTK_WIDGET(view_));
    if (config.visible) {
        gtk_widget_show(window_.get());
        if (config.focus) gtk_window_present(GTK_WINDOW(window_.get()));
    }
}

GtkWindowBackend::~GtkWindowBackend() {
    if (theme_handler_ != 0) g_signal_handler_disconnect(gtk_settings_get_default(), theme_handler_);
    if (view_ != nullptr) g_signal_handlers_disconnect_by_data(view_, this);
    if (window_ != nullptr) {
        g_signal_handlers_disconnect_by_data(window_.get(), this);
        gtk_widget_destroy(window_.get());
    }
}

void GtkWindowBackend::show() {
    if (window_) gtk_widget_show(window_.get());
}
void GtkWindowBackend::hide() {
    if (window_) gtk_widget_hide(window_.get());
}
void GtkWindowBackend::focus() {
    if (window_) gtk_window_present(GTK_WINDOW(window_.get()));
}
bool GtkWindowBackend::is_visible() const { return window_ && gtk_widget_get_visible(window_.get()); }

void GtkWindowBackend::apply_min_size(double width, double height) {
    GdkGeometry geometry{};
    geometry.min_width = to_gtk_length(width);
    geometry.min_height = to_gtk_length(height);
    gtk_window_set_geometry_hints(GTK_WINDOW(window_.get()), nullptr, &geometry, GDK_HINT_MIN_SIZE);
}

void GtkWindowBackend::set_size(LogicalSize size) {
    if (!window_) return;
    // A size below the minimum must really shrink the window (the page's small bubble), so the
    // minimum gives way for this request and comes back with the next size that meets it.
    const double width = std::isfinite(size.width) ? size.width : 1;
    const double height = std::isfinite(size.height) ? size.height : 1;
    if (width < min_width_ || height < min_height_) {
        apply_min_size(std::min(width, min_width_), std::min(height, min_height_));
    } else {
        apply_min_size(min_width_, min_height_);
    }
    gtk_window_resize(GTK_WINDOW(window_.get()), to_gtk_length(width), to_gtk_length(height));
}

void GtkWindowBackend::set_min_size(LogicalSize size) {
    if (!window_) return;
    min_width_ = std::isfinite(size.width) ? std::max(size.width, 0.0) : 0;
    min_height_ = std::isfinite(size.height) ? std::max(size.height, 0.0) : 0;
    apply_min_size(min_width_, min_height_);
}

double GtkWindowBackend::scale_factor() const { return window_ ? gtk_widget_get_scale_factor(window_.get()) : 1.0; }

void GtkWindowBackend::set_outer_position(PhysicalPosition position) {
    if (!window_) return;
    const double scale = scale_factor();
    gtk_window_move(GTK_WINDOW(window_.get()), to_gtk_coordinate(position.x / scale), to_gtk_coordinate(position.y / scale));
}

void GtkWindowBackend::set_outer_size(PhysicalSize size) {
    const double scale = scale_factor();
    set_size({size.width / scale, size.height / scale});
}

PhysicalPosition GtkWindowBackend::outer_position() const {
    int x = 0, y = 0;
    if (window_) gtk_window_get_position(GTK_WINDOW(window_.get()), &x, &y);
    const double scale = scale_factor();
    return {static_cast<std::int32_t>(x * scale), static_cast<std::int32_t>(y * scale)};
}

PhysicalSize GtkWindowBackend::outer_size() const { return inner_size(); }

PhysicalSize GtkWindowBackend::inner_size() const {
    int width = 0, height = 0;
    if (window_) gtk_window_get_size(GTK_WINDOW(window_.get()), &width, &height);
    const double scale = scale_factor();
    return {static_cast<std::int32_t>(width * scale), static_cast<std::int32_t>(height * scale)};
}

ShellResult<void> GtkWindowBackend::start_dragging() {
    if (!window_) return shell_error("the window is gone");
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window_.get()));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer == nullptr) return shell_error("no pointer device to drag with");
    // The page's request comes after its press has gone through the web process, often after a
    // quick click's release too. A move begun then would wait for a release that has already
    // happened and take the user's next click as its end, so it begins only while the button is
    // still held; a request that comes too late has nothing left to do.
    GdkWindow* shown = gtk_widget_get_window(window_.get());
    if (shown == nullptr || !primary_press_) return {};
    auto state = static_cast<GdkModifierType>(0);
    gdk_device_get_state(pointer, shown, nullptr, &state);
    if ((state & GDK_BUTTON1_MASK) == 0) return {};
    gtk_window_begin_move_drag(GTK_WINDOW(window_.get()), 1, primary_press_->x_root, primary_press_->y_root,
                               primary_press_->time);
    return {};
}

void GtkWindowBackend::evaluate_script(const std::string& script) {
    if (!view_) return;
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

void* GtkWindowBackend::native_handle() const {
    if (!window_) return nullptr;
    GdkWindow* gdk_window = gtk_widget_get_window(window_.get());
    if (gdk_window == nullptr || !GDK_IS_X11_WINDOW(gdk_window)) return nullptr;
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(gdk_x11_window_get_xid(gdk_window)));
}

void GtkWindowBackend::emit(WindowEventKind kind, bool focused) { host_.on_window_event(label_, {kind, focused}); }

gboolean GtkWindowBackend::on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    if (event->button == 1 && event->type == GDK_BUTTON_PRESS) {
        auto* self = static_cast<GtkWindowBackend*>(data);
        self->primary_press_ = Press{event->time, static_cast<int>(std::lround(event->x_root)),
                                     static_cast<int>(std::lround(event->y_root))};
    }
    return FALSE;  // the press is the page's all the same
}

gboolean GtkWindowBackend::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
    auto* self = static_cast<GtkWindowBackend*>(data);
    const bool moved = !self->have_geometry_ || event->x != self->last_x_ || event->y != self->last_y_;
    const bool resized = !self->have_geometry_ || event->width != self->last_width_ || event->height != self->last_height_;
    self->have_geometry_ = true;
    self->last_x_ = event->x;
    self->last_y_ = event->y;
    self->last_width_ = event->width;
    self->last_height_ = event->height;
    if (resized) self->emit(WindowEventKind::Resized);
    if (moved) self->emit(WindowEventKind::Moved);
    return FALSE;
}

gboolean GtkWindowBackend::on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<GtkWindowBackend*>(data)->emit(WindowEventKind::Focused, true);
    return FALSE;
}

gboolean GtkWindowBackend::on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<GtkWindowBackend*>(data)->emit(WindowEventKind::Focused, false);
    return FALSE;
}

void GtkWindowBackend::on_scale_changed(GObject*, GParamSpec*, gpointer data) {
    static_cast<GtkWindowBackend*>(data)->emit(WindowEventKind::ScaleFactorChanged);
}

void GtkWindowBackend::on_theme_changed(GObject*, GParamSpec*, gpointer data) {
    static_cast<GtkWindowBackend*>(data)->emit(WindowEventKind::ThemeChanged);
}

gboolean GtkWindowBackend::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<GtkWindowBackend*>(data)->emit(WindowEventKind::CloseRequested);
    return FALSE;
}

void GtkWindowBackend::on_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<GtkWindowBackend*>(data);
    self->emit(WindowEventKind::Destroyed);
    self->view_ = nullptr;
}

gboolean GtkWindowBackend::on_draw(GtkWidget*, cairo_t* cr, gpointer) {
    // Clear to full transparency; the web view paints the page on top.
    cairo_save(cr);
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_restore(cr);
    return FALSE;
}

gboolean GtkWindowBackend::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                            gpointer data) {
    auto* self = static_cast<GtkWindowBackend*>(data);
    NavigationRequest request;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION || type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        request.kind = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ? NavigationRequest::Kind::NewWindow
                                                                            : NavigationRequest::Kind::Navigation;
        request.url = uri ? uri : "";
        request.user_link = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
                            webkit_navigation_action_is_user_gesture(action);
    } else if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
        const gchar* uri = webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(response));
        request.kind = NavigationRequest::Kind::MainDocument;
        request.url = uri ? uri : "";
    } else {
        return FALSE;
    }
    if (self->host_.on_navigation(self->label_, request)) return FALSE;  // WebKit's own handling goes on
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

void GtkWindowBackend::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    auto* self = static_cast<GtkWindowBackend*>(data);
    const gchar* uri = webkit_web_view_get_uri(view);
    self->host_.on_document_committed(self->label_, uri ? uri : "");
}

void GtkWindowBackend::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    auto* self = static_cast<GtkWindowBackend*>(data);
    diag::err("[shell] the web process of \"" + self->label_ + "\" ended");
    self->host_.on_page_gone(self->label_);
}

gboolean GtkWindowBackend::on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                             gpointer data) {
    auto* self = static_cast<GtkWindowBackend*>(data);
    if (self->view_ == nullptr) return TRUE;
    const gchar* uri = webkit_web_view_get_uri(self->view_);
    auto held = ScriptReply::hold(reply, jsc_value_get_context(value));
    self->host_.on_page_message(
        {self->label_, uri ? uri : "", message_text(value), [held](const std::string& text) { held->send(text); }});
    return TRUE;
}

}  // namespace vantrel::shell::gtk
