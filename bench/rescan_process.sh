#!/usr/bin/env bash
# The rescan of an unchanged 100,000-file library as a whole process (start-up, opening the
# catalogue, the scan, exit) against find over the same tree as a whole process.
#
#   bench/rescan_process.sh BUILD_DIR [RUNS] [CPU]
#
# BUILD_DIR is a release build with the benchmarks (bench/bench_rescan_process). The two programs
# run alternately, RUNS times each (default 7), both pinned to the core CPU (default 0), after one
# warm-up of each on the page cache. Each run goes through /usr/bin/time -v; the script prints
# each run's wall time, user and system time and peak memory, the medians, the load, and how many
# times find's wall time the rescan takes (the goal is 1.3x, start-up included; not a gate).
set -euo pipefail

build=${1:?usage: bench/rescan_process.sh BUILD_DIR [RUNS] [CPU]}
runs=${2:-7}
cpu=${3:-0}
program=$(realpath "$build/bench/bench_rescan_process")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "preparing 100,000 files and their catalogue in $work"
"$program" prepare "$work"
pin=(taskset -c "$cpu")
"${pin[@]}" "$program" scan "$work" > /dev/null
"${pin[@]}" find "$work/tree" -type f -printf '%s %T@\n' > /dev/null

# measure LABEL COMMAND...: one run; appends "wall user system peak_kb" to $work/LABEL.
measure() {
  local label=$1
  shift
  local start end
  start=$(date +%s%N)
  /usr/bin/time -v -o "$work/time.txt" "${pin[@]}" "$@" > /dev/null
  end=$(date +%s%N)
  awk -v wall="$(( (end - start) / 1000 ))" -F': ' '
    /User time/ { user = $2 }
    /System time/ { sys = $2 }
    /Maximum resident set size/ { kb = $2 }
    END { printf "%.3f %.2f %.2f %d\n", wall / 1e6, user, sys, kb }' "$work/time.txt" >> "$work/$label"
}

median() {  # median of column $2 of file $1
  awk -v c="$2" '{ print $c }' "$1" | sort -g | awk '{ v[NR] = $1 } END {
    if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

for ((i = 1; i <= runs; i++)); do
  measure rescan "$program" scan "$work"
  measure find find "$work/tree" -type f -printf '%s %T@\n'
done

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), core $cpu"
printf '%-8s %10s %8s %8s %12s\n' program "wall (s)" "user" "system" "peak (kB)"
for label in rescan find; do
  while read -r wall user sys kb; do
    printf '%-8s %10s %8s %8s %12s\n' "$label" "$wall" "$user" "$sys" "$kb"
  done < "$work/$label"
done
rescan=$(median "$work/rescan" 1)
find_s=$(median "$work/find" 1)
echo "median wall time: rescan ${rescan} s (peak $(median "$work/rescan" 4) kB)," \
  "find ${find_s} s (peak $(median "$work/find" 4) kB)"
awk -v a="$rescan" -v b="$find_s" 'BEGIN {
  printf "the rescan as a whole process takes %.2fx the time of find (goal: 1.3x)\n", a / b }'
