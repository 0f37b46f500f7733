#!/usr/bin/env bash
# Requests per second through lighttpd on 127.0.0.1: the program answering a
# 4 KB definition file against the floor, a minimal static C program run as
# CGI that writes the same header and bytes. Rounds alternate; each is a
# bounded wrk run.
#
#   bench/lighttpd_bench.sh [PROGRAM] [SECONDS]
#
# PROGRAM defaults to build/zemtajsxml/zemtajsxml.exe, SECONDS (per round) to 5.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-$top/build/zemtajsxml/zemtajsxml.exe}
seconds=${2:-5}
lighttpd=$(command -v lighttpd || echo /usr/sbin/lighttpd)
for tool in "$lighttpd" wrk curl cc; do
  command -v "$tool" >/dev/null || { echo "lighttpd_bench: $tool not installed" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/zemta-wrk-XXXXXX")
# Run as root, lighttpd runs the programs as www-data, which must reach them.
chmod 0755 "$work"
pidfile=$work/server.pid
cleanup() {
  if [ -s "$pidfile" ]; then
    kill "$(cat "$pidfile")" 2>/dev/null && wait "$(cat "$pidfile")" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

port=$((20000 + RANDOM % 40000))
run=$work/run
inst=$run/cgi-bin
"$top/scripts/lay-out.sh" "$run" "$port" "$program"

# A definition file of about 4 KB, and the bytes the program makes of it.
"$top/bench/bench-xml.sh" "$inst/zemtaxml"
sed 's#\$docroot\$#/zemtaroot/#g' "$inst/zemtaxml/bench.xml" >"$inst/expected.xml"

cat >"$work/floor.c" <<'EOF'
#include <fcntl.h>
#include <unistd.h>
int main(void) {
  static char buf[65536];
  int fd = open("expected.xml", O_RDONLY);
  if (fd < 0) return 1;
  ssize_t n = read(fd, buf, sizeof buf);
  close(fd);
  if (n < 0) return 1;
  static const char head[] = "Content-Type: text/xml\n\n";
  if (write(1, head, sizeof head - 1) < 0 || write(1, buf, (size_t)n) < 0) return 1;
  return 0;
}
EOF
cc -static -O2 -o "$inst/floor.exe" "$work/floor.c" 2>/dev/null || cc -O2 -o "$inst/floor.exe" "$work/floor.c"

"$lighttpd" -D -f "$run/lighttpd.conf" >"$work/server.out" 2>&1 &
echo $! >"$pidfile"
for _ in $(seq 1 100); do
  curl -s -o /dev/null "http://127.0.0.1:$port/" && break
  sleep 0.1
done

prog_url="http://127.0.0.1:$port/cgi-bin/zemtajsxml.exe?xml=bench.xml"
floor_url="http://127.0.0.1:$port/cgi-bin/floor.exe?xml=bench.xml"
curl -s "$prog_url" >"$work/prog.out"
curl -s "$floor_url" >"$work/floor.out"
if ! cmp -s "$work/prog.out" "$work/floor.out" || ! cmp -s "$work/prog.out" "$inst/expected.xml"; then
  echo "lighttpd_bench: the program and the floor do not answer the same bytes" >&2
  exit 1
fi

rps() {
  wrk -t2 -c8 -d"${seconds}s" "$1" | awk '/^Requests\/sec:/ { print $2 }'
}
best_prog=0
best_floor=0
for round in 1 2; do
  f=$(rps "$floor_url")
  p=$(rps "$prog_url")
  echo "round $round: floor $f req/s, program $p req/s"
  best_floor=$(awk -v a="$best_floor" -v b="$f" 'BEGIN { print (b > a ? b : a) }')
  best_prog=$(awk -v a="$best_prog" -v b="$p" 'BEGIN { print (b > a ? b : a) }')
done
awk -v p="$best_prog" -v f="$best_floor" -v n="$(wc -c <"$inst/expected.xml")" 'BEGIN {
  printf "best of rounds, %d-byte file: program %.0f req/s, floor %.0f req/s, program/floor %.2f (time ratio %.2fx)\n",
         n, p, f, p / f, f / p }'
