# The libFuzzer drivers of tests/fuzz: their build and one bounded run. Sourced by the fuzz lane
# and by scripts/fuzz; expects $root.

# Every folder of tests/fuzz with a seed corpus is a target, built as fuzz_<target>.
fuzz_targets() {
  local corpus
  for corpus in "$root"/tests/fuzz/*/corpus; do basename "$(dirname "$corpus")"; done
}

# The fuzz preset's tree holds only the parsers and the drivers.
build_fuzzers() {
  cmake --preset fuzz >/dev/null && nice -n 10 cmake --build --preset fuzz -j"$(nproc)"
}

# run_fuzzer <target> <seconds> <work folder>
# Grows <work>/corpus from the committed seeds (which stay as they are) and leaves whatever it
# finds (crash-*, leak-*, timeout-*, oom-*) in <work>/findings. Fails on any finding: a crash, a
# sanitizer report, a leak, an input that takes over 10 s, or more than 2 GB of memory.
run_fuzzer() {
  local target=$1 seconds=$2 work=$3
  mkdir -p "$work/corpus" "$work/findings"
  local options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/findings/")
  # A target's dictionary holds the words of its format, which random mutation rarely spells.
  [ -f "$root/tests/fuzz/$target/words.dict" ] && options+=(-dict="$root/tests/fuzz/$target/words.dict")
  local status=0
  ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-19/bin/llvm-symbolizer ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:symbolize=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    nice -n 10 "$root/build/fuzz/tests/fuzz/fuzz_$target" "${options[@]}" "$work/corpus" "$root/tests/fuzz/$target/corpus" \
      >"$work/fuzz.log" 2>&1 || status=$?
  local runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/fuzz.log")
  if [ "$status" -ne 0 ] || [ -n "$(ls -A "$work/findings")" ]; then
    tail -n 60 "$work/fuzz.log" >&2
    echo "[fuzz] $target: FAILED (exit $status); findings in $work/findings" >&2
    return 1
  fi
  echo "[fuzz] $target: ${runs:-?} inputs in ${seconds} s, corpus $(ls "$work/corpus" | wc -l) files, no findings"
}
