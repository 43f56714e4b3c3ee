# The parsers of outside input under libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer:
# each target runs for a minute from its committed seeds. Findings are kept under artifacts/fuzz.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
source "$root/scripts/lib/fuzz.sh"

scripts/setup fuzz
build_fuzzers

work=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=()
for target in $(fuzz_targets); do
  if ! run_fuzzer "$target" 60 "$work/$target"; then
    failed+=("$target")
    mkdir -p "$root/artifacts/fuzz/$target"
    cp -r "$work/$target/findings/." "$work/$target/fuzz.log" "$root/artifacts/fuzz/$target/"
  fi
done
[ ${#failed[@]} -eq 0 ] || { echo "[fuzz] failed: ${failed[*]} (inputs in artifacts/fuzz)" >&2; exit 1; }
