# The speech-service stand-in program for tests outside its process (the Windows lane, and the
# native test of the program). Needs services.sh for stop_pid.

# Starts the program given as $1 and exports its control port as VANTREL_SPEECH_STAND_IN.
# Sets SPEECH_STAND_IN_PID.
start_speech_stand_in() {
  local program=$1 dir i
  dir=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-speech.XXXXXX")
  "$program" --control-port-file "$dir/port" </dev/null &
  SPEECH_STAND_IN_PID=$!
  for i in $(seq 1 100); do
    [ -s "$dir/port" ] && break
    kill -0 "$SPEECH_STAND_IN_PID" 2>/dev/null || break
    sleep 0.1
  done
  if [ ! -s "$dir/port" ]; then
    echo "the speech stand-in did not start" >&2
    rm -rf "$dir"
    return 1
  fi
  VANTREL_SPEECH_STAND_IN=$(cat "$dir/port")
  export VANTREL_SPEECH_STAND_IN
  rm -rf "$dir"
}

stop_speech_stand_in() {
  stop_pid "${SPEECH_STAND_IN_PID:-}"
}
