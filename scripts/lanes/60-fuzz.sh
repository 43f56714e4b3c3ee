# The parsers of outside input under libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer:
# each target runs for a minute from its committed seeds. Findings are kept under artifacts/fuzz.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
source "$root/scripts/lib/fuzz.sh"
source "$root/scripts/lib/lane.sh"

scripts/setup fuzz
lane_step "build fuzz" build_fuzzers

work=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The targets run side by side, one to a CPU, each for its full minute; what each said is shown in
# the targets' order once all have ended.
targets=$(fuzz_targets)
running=0
for target in $targets; do
  if [ "$running" -ge "$(nproc)" ]; then wait -n; running=$(( running - 1 )); fi
  running=$(( running + 1 ))
  (
    status=0
    run_fuzzer "$target" 60 "$work/$target" >"$work/$target.out" 2>&1 || status=$?
    echo "$status" >"$work/$target.status"
  ) &
done
wait
passed=()
failed=()
for target in $targets; do
  if [ "$(cat "$work/$target.status" 2>/dev/null)" = 0 ]; then
    cat "$work/$target.out"
    passed+=("$target")
  else
    cat "$work/$target.out" >&2
    failed+=("$target")
    mkdir -p "$root/artifacts/fuzz/$target"
    cp -r "$work/$target/findings/." "$work/$target/fuzz.log" "$root/artifacts/fuzz/$target/"
  fi
done
[ ${#failed[@]} -eq 0 ] || echo "[fuzz] failed: ${failed[*]} (inputs in artifacts/fuzz)" >&2
# Every target is one test; a corpus folder that goes missing takes its target off the list.
lane_tally "fuzz targets" 7 ${#passed[@]} ${#failed[@]}
lane_finish
