# clang-tidy over the program's native sources, by the checks of .clang-tidy at the root: the
# Linux build's by the dev tree's compile commands, the Windows build's own by those of a mingw
# tree; each file is a test, and any finding fails it.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
source "$root/scripts/lib/lane.sh"

scripts/setup tidy
# The compile commands, and the sources the build generates that the program's files include.
scripts/build dev

# The Windows build's compile commands. Configuring is enough: nothing the Windows sources
# include is made by the build.
cmake --preset windows -B build/windows-tidy >/dev/null

mkdir -p "$LANE_DIR/files"
# One line a file: the tree whose compile commands it is checked by, and the file. The Windows tree
# checks what the Linux build does not compile, and the shared files that have lines for Windows
# alone.
python3 - "$root" >"$LANE_DIR/sources.txt" <<'LIST'
import json, sys
root = sys.argv[1]
def sources(tree):
    commands = json.load(open(f"{root}/build/{tree}/compile_commands.json"))
    return {c["file"] for c in commands if c["file"].startswith(f"{root}/src/") and c["file"].endswith(".cpp")}
dev = sources("dev")
windows = {f for f in sources("windows-tidy") if f not in dev or "_WIN32" in open(f).read()}
print("\n".join([f"dev {f}" for f in sorted(dev)] + [f"windows-tidy {f}" for f in sorted(windows)]))
LIST
# GCC's own warning options in the compile commands are unknown to clang. clang would take the
# mingw target from the cross compiler's name too; its MinGW driver finds mingw-w64's headers and
# libstdc++ beside that compiler, and the compile commands name the restored SDKs' headers.
xargs -a "$LANE_DIR/sources.txt" -P "$(nproc)" -L 1 sh -c '
  lane=$1 root=$2 tree=$3 file=$4
  report="$lane/files/${tree}_$(echo "${file#"$root"/}" | tr / _).txt"
  target=""
  [ "$tree" = dev ] || target=--extra-arg-before=--target=x86_64-w64-mingw32
  clang-tidy-19 -p "build/$tree" --quiet --extra-arg=-Wno-unknown-warning-option $target "$file" >"$report" 2>&1 ||
    echo "$tree $file" >>"$lane/failed.txt"
' _ "$LANE_DIR" "$root"
touch "$LANE_DIR/failed.txt"
while read -r tree file; do
  report="$LANE_DIR/files/${tree}_$(echo "${file#"$root"/}" | tr / _).txt"
  echo "  $file ($tree):"
  # The findings, or the end of what clang-tidy said when it stopped without one.
  { grep -E 'warning:|error:' "$report" || tail -n 5 "$report"; } | sed 's/^/    /'
done <"$LANE_DIR/failed.txt"
# tally <tree> <suite> <floor>
tally() {
  local checked failed
  checked=$(grep -c "^$1 " "$LANE_DIR/sources.txt" || true)
  failed=$(grep -c "^$1 " "$LANE_DIR/failed.txt" || true)
  lane_tally "$2" "$3" $(( checked - failed )) "$failed"
}
tally dev clang-tidy 95
tally windows-tidy "clang-tidy windows" 43
lane_finish
