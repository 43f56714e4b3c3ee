# A session bus and an unlocked keyring of our own, for the tests that reach the Secret Service.
# Exports DBUS_SESSION_BUS_ADDRESS and VANTREL_TEST_KEYRING; sets KEYRING_BUS_PID and KEYRING_PID.
# The bus activates nothing: only the keyring started here answers on it.
start_keyring() {
  local runtime
  runtime=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-keyring.XXXXXX")
  chmod 700 "$runtime"
  KEYRING_OWN_RUNTIME=$runtime
  mkdir -m 700 "$runtime/home"
  cat >"$runtime/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$runtime/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
  local started
  started=$(dbus-daemon --config-file="$runtime/bus.conf" --fork --print-address=1 --print-pid=1 --nopidfile) || return 1
  export DBUS_SESSION_BUS_ADDRESS=$(printf '%s\n' "$started" | sed -n 1p)
  KEYRING_BUS_PID=$(printf '%s\n' "$started" | sed -n 2p)

  # The login keyring is created, and unlocked, with a throwaway password read from stdin.
  printf 'throwaway' | HOME="$runtime/home" XDG_DATA_HOME="$runtime/home/data" XDG_RUNTIME_DIR="$runtime" \
    gnome-keyring-daemon --foreground --unlock --components=secrets --control-directory="$runtime/keyring" \
    >"$runtime/keyring.log" 2>&1 &
  KEYRING_PID=$!
  local i
  for i in $(seq 1 100); do
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
         org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"; then
      export VANTREL_TEST_KEYRING=1
      return 0
    fi
    kill -0 "$KEYRING_PID" 2>/dev/null || break
    sleep 0.1
  done
  cat "$runtime/keyring.log" >&2
  echo "the test keyring did not start" >&2
  return 1
}

stop_keyring() {
  stop_pid "${KEYRING_PID:-}"
  stop_pid "${KEYRING_BUS_PID:-}"
  KEYRING_PID=""
  KEYRING_BUS_PID=""
  unset DBUS_SESSION_BUS_ADDRESS VANTREL_TEST_KEYRING
  if [ -n "${KEYRING_OWN_RUNTIME:-}" ]; then
    rm -rf "$KEYRING_OWN_RUNTIME"
    KEYRING_OWN_RUNTIME=""
  fi
}
