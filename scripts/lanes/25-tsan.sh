# The native suites under ThreadSanitizer: every suite of the native lane, the Secret Service
# tests against a keyring of our own, and the X capture tests on the run's display. Only the
# test programs are built (the preset names them), at -O1 with line tables only, which is all a
# report's stacks need.
#
# Left out: the desktop tests of the real web view (WebKit's processes are not built with TSan),
# and the PulseAudio end-to-end tests. Those run clean under tests/tsan.supp, but TSan symbolizes
# the first (suppressed) report of PulseAudio's own in each process on the library's thread, which
# holds up that process's first capture by about a second: more than their capture window of a
# second and a half allows. Their capture threads are covered here with fakes of the platform.
#
# The preset passes -Wno-tsan: Boost.Asio fences its handler calls with atomic_thread_fence, which
# TSan does not model (the scheduler's mutexes order those calls all the same).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
source "$root/scripts/lib/services.sh"
source "$root/scripts/lib/keyring.sh"
source "$root/scripts/lib/lane.sh"

scripts/build tsan

# A report fails its test (exit code 66); tests/tsan.supp names only library frames.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tests/tsan.supp"
trap stop_keyring EXIT
start_keyring
lane_ctest 196 --test-dir build/tsan -L 'native|keyring' --output-on-failure -j"$(nproc)"
# The X capture tests of the desktop label; the program's own desktop tests, which drive the
# program and its demonstration build, are not built here.
lane_ctest 4 --test-dir build/tsan -L desktop -E '^test_(desktop|overlay_pointer)[.]' --output-on-failure
lane_finish
