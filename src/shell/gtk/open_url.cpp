#include "shell/gtk/open_url.h"

#include <gio/gio.h>

namespace vantrel::shell::gtk {

ShellResult<void> open_in_default_browser(const std::string& url) {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return {};
    std::string text = error ? error->message : "the URL could not be opened";
    if (error) g_error_free(error);
    return shell_error(text);
}

}  // namespace vantrel::shell::gtk
