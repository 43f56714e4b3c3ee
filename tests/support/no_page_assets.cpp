#include "page_assets.h"

// The page map of test programs, which bring pages of their own (or none): every request answers
// 404. The program itself always embeds the built page.
namespace vantrel::shell {
const EmbeddedAssets& page_assets() {
    static const EmbeddedAssets none{};
    return none;
}
}  // namespace vantrel::shell
