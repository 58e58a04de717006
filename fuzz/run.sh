#!/bin/sh
# Runs each libFuzzer target for a bounded time, starting from a copy of its
# committed seeds, and fails on any finding (crash, sanitizer report, leak,
# timeout or running out of memory).
#   fuzz/run.sh SECONDS [TARGET...]      (targets: elf firmware run vkp; default all)
# Needs the fuzz build: cmake --workflow --preset fuzz.
# BRENVIK_FUZZ_WORK names the scratch directory (default: a new one under /tmp);
# findings are kept there.
set -eu
cd "$(dirname "$0")/.."

seconds=${1:?usage: fuzz/run.sh SECONDS [TARGET...]}
shift
[ $# -gt 0 ] || set -- elf firmware run vkp
work=${BRENVIK_FUZZ_WORK:-$(mktemp -d /tmp/brenvik-fuzz-run-XXXXXX)}
mkdir -p "$work"
work=$(cd "$work" && pwd)  # the run target changes its working directory

status=0
for target in "$@"; do
  binary=build/fuzz/fuzz/brenvik_fuzz_$target
  [ -x "$binary" ] || { echo "missing $binary: run cmake --workflow --preset fuzz" >&2; exit 2; }
  case $target in
    elf) max_len=4096 ;;
    *) max_len=16384 ;;   # room for a CXC container's second header chunk
  esac
  corpus=$work/corpus-$target
  mkdir -p "$corpus" "$work/findings-$target"
  cp fuzz/corpus/"$target"/* "$corpus"/
  echo "=== fuzzing $target for $seconds s"
  if ! "$binary" -max_total_time="$seconds" -max_len="$max_len" -rss_limit_mb=2048 -timeout=10 \
      -print_final_stats=1 -artifact_prefix="$work/findings-$target/" "$corpus" \
      >"$work/$target.log" 2>&1; then
    status=1
    echo "=== $target: FINDING (log $work/$target.log, reproducers in $work/findings-$target/)"
    tail -n 60 "$work/$target.log"
  else
    grep 'cov: ' "$work/$target.log" | tail -n 1
    grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|Done [0-9]+ runs)' "$work/$target.log" || true
  fi
done
exit $status
