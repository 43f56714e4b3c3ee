#include "shell/gtk/gtk_backend.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <spawn.h>
#include <unistd.h>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "diagnostics.h"
#include "platform/linux/single_instance.h"
#include "platform/linux/x11_global_shortcuts.h"
#include "shell/app.h"
#include "shell/asset_server.h"
#include "shell/gtk/compositing.h"
#include "shell/gtk/gl_renderer.h"
#include "shell/gtk/gtk_window.h"
#include "shell/program_file.h"

namespace vantrel::shell::gtk {
namespace {

void serve_request(WebKitURISchemeRequest* request, gpointer data) {
    const auto* assets = static_cast<const EmbeddedAssets*>(data);
    const gchar* method = webkit_uri_scheme_request_get_http_method(request);
    const gchar* uri = webkit_uri_scheme_request_get_uri(request);
    AssetResponse response = answer_asset_request(*assets, method ? method : "GET", uri ? uri : "");
    g_autoptr(GBytes) body = g_bytes_new(response.body.data(), response.body.size());
    g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(body);
    g_autoptr(WebKitURISchemeResponse) answer =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
    webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status), nullptr);
    if (!response.allow.empty()) {
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Allow", response.allow.c_str());
        webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes the headers
    }
    webkit_uri_scheme_response_set_content_type(answer, response.media_type.c_str());
    webkit_uri_scheme_request_finish_with_response(request, answer);
}

}  // namespace

GtkShellBackend::GtkShellBackend(const EmbeddedAssets& assets) : assets_(assets) {
    // Noted now, while it still names the file this process runs (see restart).
    (void)running_program_file();
}

GtkShellBackend::~GtkShellBackend() = default;

bool GtkShellBackend::post(std::function<void()> task) {
    // The idle source waits in the default context until the loop runs.
    return tasks_.push(std::move(task),
                       [this] { return g_idle_add_full(G_PRIORITY_DEFAULT, &GtkShellBackend::drain, this, nullptr) != 0; });
}

int GtkShellBackend::drain(void* data) {
    for (auto& task : static_cast<GtkShellBackend*>(data)->tasks_.take()) task();
    return G_SOURCE_REMOVE;
}

bool GtkShellBackend::is_ui_thread() const { return ui_thread_.load() == std::this_thread::get_id(); }

void GtkShellBackend::register_asset_scheme() {
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, kAssetScheme, serve_request, const_cast<EmbeddedAssets*>(&assets_),
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kAssetScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAssetScheme);
}

int GtkShellBackend::run(std::function<void()> on_ready) {
    ui_thread_ = std::this_thread::get_id();
    if (!acceleration_setting(std::getenv(kAccelerationVariable))) {
        gl_renderer_ = std::async(std::launch::async, probe_gl_renderer);
    }
    // Global shortcuts need an X server; in a Wayland session that is XWayland.
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr)) {
        diag::err("error while running Vantrel: the display could not be opened");
        return 101;
    }
    register_asset_scheme();
    auto* ready = new std::function<void()>(std::move(on_ready));
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        ready, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    gtk_main();
    tasks_.close();
    return exit_code_.load();
}

void GtkShellBackend::quit(int code) {
    exit_code_ = code;
    if (is_ui_thread()) {
        gtk_main_quit();
        return;
    }
    if (!post([] { gtk_main_quit(); })) {
        // The loop is already gone: end the process directly with the same code.
        std::fflush(nullptr);
        std::_Exit(code);
    }
}

platform::Invocation GtkShellBackend::invocation() const {
    // Read back from the kernel, so that nothing needs to keep argv around.
    platform::Invocation invocation;
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    for (std::string arg; std::getline(cmdline, arg, '\0');) invocation.args.push_back(arg);
    std::error_code error;
    invocation.working_directory = std::filesystem::current_path(error).native();
    return invocation;
}

platform::InstanceOutcome GtkShellBackend::claim_single_instance(std::string_view identifier,
                                                                 const platform::Invocation& mine,
                                                                 platform::HandoverListener listener) {
    return platform::linux_desktop::claim_single_instance(platform::linux_desktop::instance_folder(identifier), mine,
                                                          std::move(listener));
}

ShellResult<std::unique_ptr<platform::GlobalShortcuts>> GtkShellBackend::create_global_shortcuts(
    platform::ShortcutListener listener) {
    return platform::linux_desktop::x11_global_shortcuts(std::move(listener));
}

void GtkShellBackend::restart() {
    // The new process gets this one's arguments and the program file by its name: after an update
    // that names the new file, while /proc/self/exe still points at the replaced one.
    auto args = invocation().args;
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (args.empty() || posix_spawn(&child, running_program_file().c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        diag::err("[process] restart failed: the program could not be started again");
    }
    quit(0);
}

void GtkShellBackend::set_default_window_icon(std::span<const std::uint8_t> png) {
    if (png.empty()) return;
    g_autoptr(GdkPixbufLoader) loader = gdk_pixbuf_loader_new();
    g_autoptr(GError) error = nullptr;
    const bool read = gdk_pixbuf_loader_write(loader, png.data(), png.size(), &error);
    // Closed in any case: a loader that is still open when released warns.
    const bool closed = gdk_pixbuf_loader_close(loader, read ? &error : nullptr);
    if (!read || !closed) {
        diag::err(std::string("[shell] the window icon cannot be read: ") + (error ? error->message : "unknown format"));
        return;
    }
    gtk_window_set_default_icon(gdk_pixbuf_loader_get_pixbuf(loader));
}

std::shared_ptr<WindowBackend> GtkShellBackend::create_window(const WindowSpec& window_spec, BackendHost& host) {
    const std::optional<std::string> renderer = gl_renderer_.valid() ? gl_renderer_.get() : std::nullopt;
    const auto compositing =
        choose_compositing(renderer, std::getenv(kAccelerationVariable), window_spec.config->transparent);
    diag::out(compositing_line(window_spec.config->label, compositing));
    return std::make_shared<GtkWindowBackend>(window_spec, host, compositing.accelerated);
}

}  // namespace vantrel::shell::gtk
