# Native unit and integration tests (GoogleTest through ctest), and those that reach the Secret
# Service of a keyring of our own.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
source "$root/scripts/lib/services.sh"
source "$root/scripts/lib/keyring.sh"
source "$root/scripts/lib/lane.sh"

scripts/build dev
trap stop_keyring EXIT
start_keyring
lane_ctest 204 --test-dir build/dev -L 'native|keyring' --output-on-failure -j"$(nproc)"
lane_finish
