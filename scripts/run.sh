#!/usr/bin/env bash
# The run command: installs what is missing, builds the program, lays out the
# sample installation in RUN_DIR (default ./run/) and serves it with lighttpd
# on 127.0.0.1:PORT (default 8080) in the foreground until Ctrl-C.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
port=${PORT:-8080}
run_dir=${RUN_DIR:-$top/run}
build=${BUILD_DIR:-$top/build}

"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$build" >/dev/null
cmake --build "$build" --target zemtajsxml -j "$(nproc)"
"$top/scripts/lay-out.sh" "$run_dir" "$port" "$build/zemtajsxml/zemtajsxml"

lighttpd=$(command -v lighttpd || echo /usr/sbin/lighttpd)
"$lighttpd" -tt -f "$run_dir/lighttpd.conf" >/dev/null

url="http://127.0.0.1:$port/cgi-bin/zemtajsxml.exe"
cat <<EOF
Serving $run_dir/cgi-bin at $url
Try:
  curl -i '$url?xml=menu.xml'
  curl -i -H 'Cookie: lang=en' '$url?xml=a..b'
Errors and program stderr: $run_dir/log/error.log
Press Ctrl-C to stop.
EOF
# exec: lighttpd takes over this process, so Ctrl-C reaches it directly.
exec "$lighttpd" -D -f "$run_dir/lighttpd.conf"
