# The real program under the shared Xvfb: window, bridge, exit codes.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
scripts/build dev
ctest --test-dir build/dev -L desktop --output-on-failure
