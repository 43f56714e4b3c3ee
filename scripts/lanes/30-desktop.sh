# The real program under the shared Xvfb: window, bridge, exit codes, the token file sealed with
# the key in a keyring of our own, and the session overlay under real pointer input (through the
# demonstration build, whose overlay starts the computer's audio: a sound server of null sinks).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
source "$root/scripts/lib/services.sh"
source "$root/scripts/lib/keyring.sh"
source "$root/scripts/lib/pulse.sh"
source "$root/scripts/lib/lane.sh"

scripts/build dev
trap 'stop_pulse; stop_keyring' EXIT
start_keyring
start_pulse
lane_ctest 40 --test-dir build/dev -L desktop --output-on-failure
lane_finish
