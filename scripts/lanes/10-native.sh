# Native unit and integration tests (GoogleTest through ctest).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
scripts/build dev
ctest --test-dir build/dev -L native --output-on-failure -j"$(nproc)"
