#!/bin/sh
# The Node column: the native brenvik and the npm package's brenvik under
# Node, side by side, on the benchmark's raw and BABE workloads (16 MiB of
# segments against a 64 MiB raw image; the same bytes in 2,000 segments
# against a BABE image of 4,096 blocks), and `brenvik --version` for the
# start-up alone. Each round runs the native tool, then Node, then
# `node -e 0` (Node's own start, which no program under Node avoids), each
# in an empty directory; the table shows the median wall time of each, the
# median of the rounds' ratios of Node less `node -e 0` to native (target:
# at most 3; for the start-up, Node less `node -e 0`, target at most
# 0.05 s) and the peak memory of each against `node -e 0`'s + the ELF file +
# 16 MiB. The first round also checks that both wrote the same patch files.
# Name the CPU (lscpu) with every figure.
#
#   bench/node_vs_native.sh [RUNS]     (default 9)
#
# after `cmake --workflow --preset bench` and `cmake --workflow --preset wasm`
# (BENCH, NATIVE and NODE_BRENVIK name other builds). Needs GNU time
# (/usr/bin/time, package `time`) for the peak memory. Not part of the tests.
#
#   bench/node_vs_native.sh --api [MIB]     (default 256)
#
# measures the in-memory API alone (after `cmake --workflow --preset wasm`;
# NODE_PACKAGE names another installed package): the bundled example's
# patch against its firmware image padded with 0xFF to MIB MiB, given to
# run() as a Uint8Array. It shows the time run() takes, the peak memory of
# Node holding that array alone and with the run, and the difference, which
# is what the run costs beyond its input.
set -eu
cd "$(dirname "$0")/.."

if [ "${1:-}" = "--api" ]; then
  mib=${2:-256}
  package=$(realpath "${NODE_PACKAGE:-build/wasm/node-install/node_modules/brenvik}")
  examples=$(realpath examples)
  peaks=$(mktemp -d)
  trap 'rm -rf "$peaks"' EXIT
  # api.js RUN: the array alone (RUN 0), or handed to run() (RUN 1).
  cat >"$peaks/api.js" <<'SCRIPT'
const fs = require('fs');
const [packageDir, examples, mib, withRun] = process.argv.slice(2);
const firmware = new Uint8Array(Number(mib) * 1048576).fill(0xff);
firmware.set(fs.readFileSync(examples + '/firmware.bin'));
if (withRun === '1') {
  const start = process.hrtime.bigint();
  require(packageDir).run({
    args: ['-epatch.elf', '-ffirmware.bin'],
    files: { 'patch.elf': fs.readFileSync(examples + '/patch.elf'), 'firmware.bin': firmware },
  }).then((result) => {
    if (result.status !== 0) throw new Error('the run ended with ' + result.status);
    console.log((Number(process.hrtime.bigint() - start) / 1e9).toFixed(3));
  });
}
SCRIPT
  /usr/bin/time -f %M -o "$peaks/alone" node "$peaks/api.js" "$package" "$examples" "$mib" 0
  seconds=$(/usr/bin/time -f %M -o "$peaks/run" node "$peaks/api.js" "$package" "$examples" "$mib" 1)
  alone=$(cat "$peaks/alone"); run=$(cat "$peaks/run")
  printf '| %-26s | %9s | %14s | %14s | %12s |\n' "run() on" "time" "Node + array" "Node + run()" "run() costs"
  printf '|%s|\n' "----------------------------|-----------|----------------|----------------|--------------"
  printf '| %-26s | %8.3fs | %10.1f MiB | %10.1f MiB | %8.1f MiB |\n' "$mib MiB firmware image" "$seconds" \
    "$(echo "$alone" | awk '{ print $1 / 1024 }')" "$(echo "$run" | awk '{ print $1 / 1024 }')" \
    "$(echo "$alone $run" | awk '{ print ($2 - $1) / 1024 }')"
  exit 0
fi

runs=${1:-9}
BENCH=${BENCH:-build/bench/bench/brenvik_bench}
NATIVE=$(realpath "${NATIVE:-build/bench/src/brenvik}")
NODE_BRENVIK=$(realpath "${NODE_BRENVIK:-build/wasm/node-install/node_modules/.bin/brenvik}")

scratch=$("$BENCH" --inputs-only | sed -n 's/^inputs and outputs kept in //p')
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

now() { date +%s%N; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# run DIR COMMAND...: wall seconds and peak KiB on one line.
run() {
  dir=$1; shift
  rm -rf "$dir" && mkdir "$dir"
  start=$(now)
  (cd "$dir" && /usr/bin/time -f %M -o ../peak.txt "$@" >../console.txt)
  end=$(now)
  echo "$(( (end - start) / 1000 )) $(cat peak.txt)" | awk '{ printf "%.4f %d\n", $1 / 1e6, $2 }'
}

mib() { awk '{ printf "%.1f", $1 / 1024 }'; }
printf '| %-38s | %8s | %8s | %11s | %8s | %10s | %9s | %9s | %12s |\n' workload native Node "node -e 0" "ratio" \
  "native peak" "Node peak" "node -e 0 peak" "its + ELF + 16 MiB"
printf '|%s|\n' "----------------------------------------|----------|----------|-------------|----------|-------------|-----------|----------------|--------------------"
for workload in "1: 4 segments, raw 64 MiB|few16.elf|raw64.bin" "2: 2,000 segments, BABE 4,096 blocks|many16.elf|babe4096.bin" \
                "start-up: --version||"; do
  name=${workload%%|*}
  files=${workload#*|}
  elf=${files%%|*}
  firmware=${files#*|}
  if [ -n "$elf" ]; then set -- "-e../$elf" "-f../$firmware"; else set -- --version; fi
  : >native.txt; : >node.txt; : >bare.txt; : >ratios.txt
  round=1
  while [ "$round" -le "$runs" ]; do
    n=$(run native "$NATIVE" "$@")
    j=$(run node "$NODE_BRENVIK" "$@")
    b=$(run bare node -e 0)
    if [ "$round" -eq 1 ] && ! diff -r native node >/dev/null; then
      echo "$name: Node wrote other patch files than the native tool" >&2
      exit 1
    fi
    echo "$n" >>native.txt; echo "$j" >>node.txt; echo "$b" >>bare.txt
    # The ratio of Node's own work to native; for the start-up, the seconds.
    if [ -n "$elf" ]; then echo "$n $j $b" | awk '{ print ($3 - $5) / $1 }' >>ratios.txt
    else echo "$j $b" | awk '{ print $1 - $3 }' >>ratios.txt; fi
    round=$((round + 1))
  done
  bare_peak=$(cut -d' ' -f2 bare.txt | sort -n | tail -1)
  if [ -n "$elf" ]; then
    ratio=$(median <ratios.txt | awk '{ printf "%.2fx", $1 }')
    limit=$(echo "$(stat -c %s "$elf") $bare_peak" | awk '{ printf "%.1f MiB", $1 / 1048576 + 16 + $2 / 1024 }')
  else
    ratio=$(median <ratios.txt | awk '{ printf "+%.3fs", $1 }')
    limit=$(echo "$bare_peak" | awk '{ printf "%.1f MiB", $1 / 1024 + 16 }')
  fi
  printf '| %-38s | %7.3fs | %7.3fs | %10.3fs | %8s | %7s MiB | %5s MiB | %10s MiB | %18s |\n' "$name" \
    "$(cut -d' ' -f1 native.txt | median)" "$(cut -d' ' -f1 node.txt | median)" "$(cut -d' ' -f1 bare.txt | median)" "$ratio" \
    "$(cut -d' ' -f2 native.txt | sort -n | tail -1 | mib)" "$(cut -d' ' -f2 node.txt | sort -n | tail -1 | mib)" \
    "$(echo "$bare_peak" | mib)" "$limit"
done
