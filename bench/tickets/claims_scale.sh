#!/usr/bin/env bash
# One prize claim seen by 1,000 and by 10,000 watching devices, on one server
# and on the three-node cluster (scripts/nats-local on loopback): the time from
# the claim being sent to the last device hiding the prize (claims_scale).
#
#   bench/tickets/claims_scale.sh [--build DIR] [--rounds R] [--record]
#
# Every device is a connection of its own: the game's single-threaded client
# (the browser's, over TCP here), 1,000 in 10 worker processes of one poller
# thread each, 10,000 in 10 workers of two pollers; on the cluster the
# connections are spread over its three nodes. For comparison, 1,000 devices of
# the desktop's C client (seven threads a connection, each device drained by a
# thread of its own). Each line gives the load average at its end: other work
# on the machine shows in the times. --record writes
# bench/results/cpp/claims_scale.csv.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=build/release
rounds=100
record=0
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --record) record=1; shift ;;
    *) echo "claims_scale.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
exe=$build/bench/tickets/claims_scale
[ -x "$exe" ] || { echo "claims_scale.sh: no $exe (build the release preset)" >&2; exit 2; }
export MORVELLE_ADMIN=${MORVELLE_ADMIN:-$build/app/morvelle-admin}
work=$(mktemp -d)
dirs=()
cleanup() {
  for d in "${dirs[@]}"; do scripts/nats-local "$d" stop > /dev/null 2>&1 || true; done
  rm -rf "$work"
}
trap cleanup EXIT

rows=()
for shape in single cluster; do
  dir=$work/$shape
  dirs+=("$dir")
  if [ "$shape" = cluster ]; then
    scripts/nats-local "$dir" --cluster 0 > /dev/null
  else
    scripts/nats-local "$dir" 0 > /dev/null
  fi
  for run in "wire 1000 10 1" "wire 10000 10 2" "nats 1000 10 1"; do
    read -r client devices processes threads <<< "$run"
    line=$("$exe" --server-dir "$dir" --client "$client" --devices "$devices" \
      --processes "$processes" --threads "$threads" --rounds "$rounds")
    echo "$shape: $line"
    rows+=("$shape,$(echo "$line" | tr ' ' ';')")
  done
done

if [ "$record" = 1 ]; then
  csv=bench/results/cpp/claims_scale.csv
  {
    echo "# program: claims_scale (bench/tickets/claims_scale.sh), servers on loopback"
    echo "# machine kind: cpp (shared with other builds while measured: each line's load is the one-minute load average at its end)"
    echo "# cpu: $(awk -F': ' '/^model name/{print $2; exit}' /proc/cpuinfo); cores: $(nproc)"
    echo "# nats-server: $(nats-server --version 2>&1 | head -1)"
    echo "# commit: $(git rev-parse --short=12 HEAD)"
    echo "# date: $(date -u +%Y-%m-%dT%H:%MZ)"
    echo "shape,figures"
    printf '%s\n' "${rows[@]}"
  } > "$csv"
  echo "claims_scale.sh: recorded $csv"
fi
