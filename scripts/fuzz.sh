#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for SECONDS seconds
# (default 20) on its committed seed corpus in fuzz/<target>/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
"$top/scripts/install-deps.sh"
build="$top/build-fuzz"
cmake -S "$top" -B "$build" -DZEMTA_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j "$(nproc)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for f in $(find "$build" -maxdepth 2 -type f -name '*_fuzz' -perm -u+x | sort); do
  name=$(basename "$f")
  seeds="$top/fuzz/$name"
  mkdir -p "$work/$name"
  echo "-- $name (${seconds}s)"
  if ! (cd "$work" && "$f" -max_total_time="$seconds" -print_final_stats=1 "$work/$name" ${seeds:+$( [ -d "$seeds" ] && echo "$seeds")} 2>"$work/$name.log"); then
    tail -n 40 "$work/$name.log"
    status=1
  else
    grep -E 'stat::number_of_executed_units' "$work/$name.log" || true
  fi
done
exit $status
