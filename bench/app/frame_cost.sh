#!/usr/bin/env bash
# Instructions per frame of the tunnel (20 ms steps) and of the hub while the
# cat walks, against their floor (Bullet's own step for the same bodies plus
# the bare component loop; and that floor with raw Bullet answering the same
# physics queries the game asked), and of the tick dispatch against the bare
# loop:
# frame_cost under callgrind, which counts only the part each mode measures.
#
#   bench/app/frame_cost.sh [--build DIR] [--record]
#
# Prints a table; --record also writes bench/results/cpp/frame_cost.csv.
# Instruction counts are steady on a shared machine, unlike times. A mode that
# did not do its work stops with an error, and so does this script.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=build/release
record=0
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --record) record=1; shift ;;
    *) echo "frame_cost.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
exe=$build/bench/app/frame_cost
[ -x "$exe" ] || { echo "frame_cost.sh: no $exe (build the release preset)" >&2; exit 2; }
command -v valgrind > /dev/null || { echo "frame_cost.sh: valgrind is not installed" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# mode... -> "instructions frames counters"
measure() {
  local out=$work/callgrind.out
  if ! valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file="$out" \
      "$exe" "$@" > "$work/stdout" 2> "$work/stderr"; then
    grep -v '^==' "$work/stderr" >&2 || true
    echo "frame_cost.sh: frame_cost $* failed" >&2
    exit 1
  fi
  local total frames
  total=$(awk '/^totals:/{print $2}' "$out")
  frames=$(grep -o 'frames=[0-9]*' "$work/stdout" | cut -d= -f2)
  if [ -z "$total" ] || [ -z "$frames" ] || [ "$total" -eq 0 ]; then
    echo "frame_cost.sh: frame_cost $*: nothing counted" >&2
    exit 1
  fi
  echo "$total $frames $(cat "$work/stdout")"
}

rows=()
row() {  # name instructions-per-frame counters
  rows+=("$1,$2,$3")
  printf '  %-26s %12s   %s\n' "$1" "$2" "$3"
}
per() { awk -v t="$1" -v f="$2" 'BEGIN { printf "%.0f", t / f }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo "instructions per frame (callgrind)"
for scene in tunnel hub; do
  read -r gt gf gc < <(measure "$scene" game)
  read -r bt bf bc < <(measure "$scene" bullet)
  read -r qt qf qc < <(measure "$scene" queries)
  read -r lt lf lc < <(measure "$scene" loop)
  game=$(per "$gt" "$gf")
  floor=$(( $(per "$bt" "$bf") + $(per "$lt" "$lf") ))
  queries=$(per "$qt" "$qf")
  row "${scene}_frame" "$game" "${gc// /;}"
  row "${scene}_floor_bullet" "$(per "$bt" "$bf")" "${bc// /;}"
  row "${scene}_floor_queries" "$queries" "${qc// /;}"
  row "${scene}_floor_loop" "$(per "$lt" "$lf")" "${lc// /;}"
  # The step-only floor leaves out the physics queries the game's rules ask
  # each frame, which raw Bullet would have to answer too: both are shown.
  row "${scene}_over_floor" "$(ratio "$game" "$floor")" "goal<=1.5;floor=bullet+loop"
  row "${scene}_over_floor_with_queries" "$(ratio "$game" "$((floor + queries))")" \
    "goal<=1.5;floor=bullet+queries+loop"
done
read -r pt pf pc < <(measure dispatch passes)
read -r at af ac < <(measure dispatch bare)
row dispatch_passes "$(per "$pt" "$pf")" "${pc// /;}"
row dispatch_bare "$(per "$at" "$af")" "${ac// /;}"
row dispatch_over_bare "$(ratio "$pt" "$at")" "goal<=1.3"

if [ "$record" = 1 ]; then
  csv=bench/results/cpp/frame_cost.csv
  {
    echo "# program: frame_cost (bench/app/frame_cost.sh), instructions per frame under callgrind"
    echo "# machine kind: cpp (shared with other builds while measured; instruction counts do not depend on load)"
    echo "# cpu: $(awk -F': ' '/^model name/{print $2; exit}' /proc/cpuinfo)"
    echo "# compiler: $(c++ --version | head -1); valgrind: $(valgrind --version)"
    echo "# build: $build ($(awk -F= '/^CMAKE_BUILD_TYPE:/{print $2}' "$build/CMakeCache.txt"))"
    echo "# commit: $(git rev-parse --short=12 HEAD)"
    echo "# date: $(date -u +%Y-%m-%dT%H:%MZ)"
    echo "name,instructions_per_frame,counters"
    printf '%s\n' "${rows[@]}"
  } > "$csv"
  echo "frame_cost.sh: recorded $csv"
fi
