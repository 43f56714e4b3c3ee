# A PulseAudio user daemon for the audio tests, on a runtime folder of its own. Sets PULSE_PID.
# The default sink "vantrel_speakers" is what system-audio loopback hears (through its monitor);
# the default source "vantrel_mic" is the microphone, fed by playing into the sink "vantrel_mic_feed"
# (which Wine lists as a render endpoint of that name).
start_pulse() {
  local runtime
  runtime=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-pulse.XXXXXX")
  chmod 700 "$runtime"
  PULSE_OWN_RUNTIME=$runtime
  export XDG_RUNTIME_DIR=$runtime
  export PULSE_RUNTIME_PATH=$runtime/pulse
  export PULSE_STATE_PATH=$runtime/state
  unset PULSE_SERVER
  # -n: no default configuration; as root the daemon warns and runs as a user daemon all the same.
  pulseaudio --daemonize=no --system=no --exit-idle-time=-1 --disallow-exit --disallow-module-loading=no \
    --use-pid-file=no --log-target=file:"$runtime/pulse.log" -n \
    --load=module-native-protocol-unix \
    --load="module-null-sink sink_name=vantrel_speakers rate=48000 channels=2" \
    --load="module-null-sink sink_name=vantrel_mic_feed rate=48000 channels=2 sink_properties=device.description=vantrel_mic_feed" \
    --load="module-remap-source master=vantrel_mic_feed.monitor source_name=vantrel_mic" \
    >/dev/null 2>&1 &
  PULSE_PID=$!
  local i
  for i in $(seq 1 100); do
    pactl info >/dev/null 2>&1 && break
    kill -0 "$PULSE_PID" 2>/dev/null || { cat "$runtime/pulse.log" >&2; return 1; }
    sleep 0.1
  done
  pactl set-default-sink vantrel_speakers
  pactl set-default-source vantrel_mic
}

stop_pulse() {
  stop_pid "${PULSE_PID:-}"
  PULSE_PID=""
  # Only the folder start_pulse made; never a runtime folder that came from outside.
  if [ -n "${PULSE_OWN_RUNTIME:-}" ]; then
    rm -rf "$PULSE_OWN_RUNTIME"
    PULSE_OWN_RUNTIME=""
  fi
}
