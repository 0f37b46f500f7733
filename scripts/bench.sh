#!/usr/bin/env bash
# Builds and runs every benchmark; each prints ratios against a baseline
# measured in the same run.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
build="$top/build-bench"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZEMTA_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
for b in $(find "$build/bench" -maxdepth 1 -type f -name '*_bench' -perm -u+x | sort); do
  echo "== $(basename "$b")"
  (cd "$build/bench" && "$b")
done
echo "== lighttpd_bench"
cmake --build "$build" --target zemtajsxml -j "$(nproc)" >/dev/null
bash "$top/bench/lighttpd_bench.sh" "$build/zemtajsxml/zemtajsxml.exe"
echo "== fcgi_bench"
/usr/bin/python3 "$top/bench/fcgi_bench.py" "$build" "$top"
