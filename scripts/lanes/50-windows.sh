# The Win32 platform code, cross-compiled with mingw-w64 and tested under Wine in a fresh prefix.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
source "$root/scripts/lib/services.sh"
source "$root/scripts/lib/pulse.sh"
source "$root/scripts/lib/speech_stand_in.sh"
source "$root/scripts/lib/release_stand_in.sh"
source "$root/scripts/lib/lane.sh"

cmake --preset windows >/dev/null
lane_step "build windows" nice -n 10 cmake --build --preset windows -j4
# The package a user unpacks; a test starts system audio from it (tests/windows/packaged_program_test.cpp).
lane_step "package windows" bash scripts/package-windows >/dev/null
# The speech and update tests under Wine talk to stand-in programs of the Linux build.
cmake --preset dev >/dev/null
lane_step "build dev stand-ins" nice -n 10 cmake --build --preset dev --target vantrel-speech-stand-in vantrel-release-stand-in -j4

work=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-wine.XXXXXX")
own_xvfb=""
server_pid=""
cleanup() {
  set +e
  # Ends every Wine process of this prefix (services, explorer, a hung test), then the server.
  WINEPREFIX="$work/prefix" wineserver -k 2>/dev/null
  stop_pid "$server_pid"
  stop_speech_stand_in
  stop_release_stand_in
  stop_pulse
  stop_pid "$own_xvfb"
  rm -rf "$work"
}
trap cleanup EXIT

# The test runner exports the display of its Xvfb; a manual run gets one of its own.
if [ -z "${DISPLAY:-}" ]; then
  start_xvfb
  own_xvfb=$XVFB_PID
fi

# Wine's audio driver reaches this daemon: the WASAPI capture tests then run on real endpoints,
# and a microphone they cannot find or hear fails them.
start_pulse
export VANTREL_MIC_FEED=1

export WINEPREFIX="$work/prefix"
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

# A fresh prefix, made and settled before the first test runs. Its chatter (a 64-bit prefix has
# no 32-bit loader) is kept out of the lane's output unless the boot fails.
if ! wineboot -i >"$work/wineboot.log" 2>&1; then
  cat "$work/wineboot.log" >&2
  exit 1
fi
wineserver -w

# One persistent server for all tests, kept in the foreground so its process id is ours.
wineserver -f -p &
server_pid=$!
# Wine's service processes start with the first program and live as long as the server. Starting
# them here, away from ctest's output pipes, keeps a test from waiting on their copies of them.
# (A program that comes before the server listens finds its lock taken and waits for it.)
wine cmd /c exit </dev/null >/dev/null 2>&1

# The package on the prefix's C: drive, far from the build tree that Wine also shows (through Z:).
mkdir -p "$WINEPREFIX/drive_c/unpacked"
(cd "$WINEPREFIX/drive_c/unpacked" && cmake -E tar xf "$root/build/vantrel-windows-x64.zip")
export VANTREL_WINDOWS_PACKAGE='C:\unpacked\Vantrel'

start_speech_stand_in build/dev/tests/audio/vantrel-speech-stand-in
start_release_stand_in build/dev/tests/updater/vantrel-release-stand-in "$work/release"

# One ctest test per gtest case, listed from each program under Wine as ctest starts.
lane_ctest 122 --test-dir build/windows -L windows --output-on-failure "$@"
lane_finish
