#include "page_assets.h"

// Stands in for the generated map when the page has not been built: every request answers 404.
namespace vantrel::shell {
const EmbeddedAssets& page_assets() {
    static const EmbeddedAssets none{};
    return none;
}
}  // namespace vantrel::shell
