# Audio capture end to end: the real PulseAudio backends against a user daemon of our own with
# null sinks (the microphone is a remapped source fed by playing into a sink).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
source "$root/scripts/lib/services.sh"
source "$root/scripts/lib/pulse.sh"
source "$root/scripts/lib/lane.sh"

scripts/build dev
trap stop_pulse EXIT
start_pulse
lane_ctest 4 --test-dir build/dev -L audio --output-on-failure
lane_finish
