# The same native tests under AddressSanitizer and UndefinedBehaviorSanitizer. Only the test
# programs are built (the preset names them), with line tables only, which is all a report's stacks
# need.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
source "$root/scripts/lib/services.sh"
source "$root/scripts/lib/keyring.sh"
source "$root/scripts/lib/lane.sh"

scripts/build asan
trap stop_keyring EXIT
start_keyring
# A leak fails its test; tests/lsan.supp names only the libraries' own frames.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0" \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  lane_ctest 196 --test-dir build/asan -L 'native|keyring' --output-on-failure -j"$(nproc)"
lane_finish
