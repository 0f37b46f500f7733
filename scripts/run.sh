#!/usr/bin/env bash
# The run command: installs what is missing, builds the program, lays out the
# sample installation in RUN_DIR (default ./run/) and serves it on
# 127.0.0.1:PORT (default 8080) in the foreground until Ctrl-C, with lighttpd
# or, with SERVER=apache, Apache httpd. MODE=fastcgi runs the programs as
# FastCGI workers (FCGI_PROCS per program, default 2) instead of as CGI.
# MAX_BODY_KIB sets the request body limit (scripts/lay-out.sh). Started by root, the server runs the program as
# SERVER_USER (default www-data), never as root. BUILD_DIR is the build
# directory (default ./build), CMAKE_ARGS more arguments for configuring it,
# e.g. CMAKE_ARGS="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache
# -DCMAKE_C_COMPILER_LAUNCHER=ccache".
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
port=${PORT:-8080}
run_dir=${RUN_DIR:-$top/run}
build=${BUILD_DIR:-$top/build}
server=${SERVER:-lighttpd}
server_user=${SERVER_USER:-www-data}
mode=${MODE:-cgi}
case $server in
  lighttpd | apache) ;;
  *) echo "run: SERVER must be lighttpd or apache: $server" >&2; exit 2 ;;
esac
case $mode in
  cgi | fastcgi) ;;
  *) echo "run: MODE must be cgi or fastcgi: $mode" >&2; exit 2 ;;
esac

# Before a build of minutes: the server user must be able to reach RUN_DIR.
if [ "$(id -u)" -eq 0 ]; then
  mkdir -p "$run_dir"
  if ! setpriv --reuid="$server_user" --regid="$(id -gn "$server_user")" --init-groups -- test -x "$run_dir"; then
    echo "run: the server runs the program as $server_user, which cannot reach RUN_DIR=$run_dir" >&2
    echo "run: (a directory on the way is closed to it, as for a checkout below /root)." >&2
    echo "run: choose another, e.g.  RUN_DIR=/srv/zemta $0" >&2
    exit 1
  fi
fi

"$top/scripts/install-deps.sh"
# CMAKE_ARGS is split at blanks, as on a command line without quotes.
# shellcheck disable=SC2086
cmake -S "$top" -B "$build" ${CMAKE_ARGS:-} >/dev/null
cmake --build "$build" --target zemtajsxml zemtamemo zemtalogin zemtaadmin -j "$(nproc)"
SERVER_USER=$server_user MODE=$mode "$top/scripts/lay-out.sh" "$run_dir" "$port" "$build/zemtajsxml/zemtajsxml.exe"

case $server in
  lighttpd)
    daemon=$(command -v lighttpd || echo /usr/sbin/lighttpd)
    "$daemon" -tt -f "$run_dir/lighttpd.conf" >/dev/null
    errorlog=$run_dir/log/lighttpd-error.log
    ;;
  apache)
    daemon=$(command -v apache2 || echo /usr/sbin/apache2)
    checked=$("$daemon" -t -f "$run_dir/apache2.conf" 2>&1) || { echo "$checked" >&2; exit 1; }
    errorlog=$run_dir/log/apache2-error.log
    ;;
esac

url="http://127.0.0.1:$port/cgi-bin/zemtajsxml.exe"
runs_as=$(id -un)
[ "$(id -u)" -eq 0 ] && runs_as=$server_user
cat <<EOF
Serving $run_dir/cgi-bin at $url
with $server, the programs running as $runs_as ($mode).
Try:
  curl -i '$url?xml=menu.xml'
  curl -i -H 'Cookie: lang=en' '$url?xml=a..b'
Errors and program stderr: $errorlog
The example program zemtamemo.exe answers a logged-in user. Make a user with a
password (typed on standard input, never on the command line):
  id=\$($run_dir/bin/zemtaadmin add-user --login demo $run_dir/cgi-bin)
  $run_dir/bin/zemtaadmin set-password \$id $run_dir/cgi-bin
then log in at http://127.0.0.1:$port/cgi-bin/zemtalogin.exe (README: "Logging in").
Press Ctrl-C to stop.
EOF
# exec: the server takes over this process, so Ctrl-C reaches it directly.
case $server in
  lighttpd) exec "$daemon" -D -f "$run_dir/lighttpd.conf" ;;
  apache)
    if [ "$mode" = fastcgi ]; then
      # Apache starts no FastCGI worker: they are started first and ended
      # with the server (so no exec here).
      "$run_dir/fcgi-workers.sh" start
      trap '"$run_dir/fcgi-workers.sh" stop' EXIT
      trap 'exit 130' INT TERM
      "$daemon" -f "$run_dir/apache2.conf" -DFOREGROUND
    else
      exec "$daemon" -f "$run_dir/apache2.conf" -DFOREGROUND
    fi
    ;;
esac
