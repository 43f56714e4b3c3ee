# clang-tidy over the program's native sources, by the checks of .clang-tidy at the root and the
# dev tree's compile commands; each file is a test, and any finding fails it.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
source "$root/scripts/lib/lane.sh"

scripts/setup tidy
# The compile commands, and the sources the build generates that the program's files include.
scripts/build dev

mkdir -p "$LANE_DIR/files"
python3 - "$root" >"$LANE_DIR/sources.txt" <<'LIST'
import json, sys
root = sys.argv[1]
commands = json.load(open(f"{root}/build/dev/compile_commands.json"))
print("\n".join(sorted({c["file"] for c in commands if c["file"].startswith(f"{root}/src/")})))
LIST
# GCC's own warning options in the compile commands are unknown to clang.
xargs -a "$LANE_DIR/sources.txt" -P "$(nproc)" -I{} sh -c '
  report="$2/files/$(echo "${1#$3/}" | tr / _).txt"
  clang-tidy-19 -p build/dev --quiet --extra-arg=-Wno-unknown-warning-option "$1" >"$report" 2>&1 || echo "$1" >>"$2/failed.txt"
' _ {} "$LANE_DIR" "$root"
failed=0
if [ -f "$LANE_DIR/failed.txt" ]; then
  failed=$(wc -l <"$LANE_DIR/failed.txt")
  while read -r file; do
    report="$LANE_DIR/files/$(echo "${file#"$root"/}" | tr / _).txt"
    echo "  $file:"
    # The findings, or the end of what clang-tidy said when it stopped without one.
    { grep -E 'warning:|error:' "$report" || tail -n 5 "$report"; } | sed 's/^/    /'
  done <"$LANE_DIR/failed.txt"
fi
lane_tally clang-tidy 95 $(( $(wc -l <"$LANE_DIR/sources.txt") - failed )) "$failed"
lane_finish
