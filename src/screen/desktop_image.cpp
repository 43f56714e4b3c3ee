#include "screen/desktop_image.h"

#include <algorithm>

namespace vantrel::screen {

Result<void> acquire_desktop_image(const DesktopFrameSource& source, std::chrono::milliseconds limit,
                                   const AppError& timed_out) {
    const auto deadline = source.now() + limit;
    for (;;) {
        const auto left = std::max(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - source.now()),
                                   std::chrono::milliseconds::zero());
        auto held = source.acquire(left);
        if (!held) return fail(std::move(held.error()));
        if (*held) return {};
        if (auto released = source.release(); !released) return fail(std::move(released.error()));
        if (left == std::chrono::milliseconds::zero()) return fail(timed_out);
    }
}

}  // namespace vantrel::screen
