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
passed=()
failed=()
for target in $(fuzz_targets); do
  if run_fuzzer "$target" 60 "$work/$target"; then
    passed+=("$target")
  else
    failed+=("$target")
    mkdir -p "$root/artifacts/fuzz/$target"
    cp -r "$work/$target/findings/." "$work/$target/fuzz.log" "$root/artifacts/fuzz/$target/"
  fi
done
[ ${#failed[@]} -eq 0 ] || echo "[fuzz] failed: ${failed[*]} (inputs in artifacts/fuzz)" >&2
# Every target is one test; a corpus folder that goes missing takes its target off the list.
lane_tally "fuzz targets" 7 ${#passed[@]} ${#failed[@]}
lane_finish
