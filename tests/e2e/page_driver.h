#pragma once
// Drives the page through the page itself, for the end-to-end test and the demonstration's runner.
// Each line on standard input is a JSON object {"id": N, "script": "..."}: the script is evaluated
// in "main" as an expression (it may give a promise), and its value comes back on standard output
// as one line "[drive] {"id":N,"ok":VALUE}" or "[drive] {"id":N,"error":"TEXT"}". A line that
// is not such an object is answered with an error for id null.
#include "shell/app_handle.h"

namespace vantrel::e2e {

void start_page_driver(const shell::AppHandle& app);

}  // namespace vantrel::e2e
