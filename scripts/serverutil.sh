# Pieces of the shell tests that serve a laid-out installation on 127.0.0.1,
# sourced by e2e/server_test.sh and scripts/package-test.sh:
#
#   server_work NAME      $work, a new temporary directory below /tmp the
#                         server user can enter (the installation goes below
#                         it), and $pidfile; the caller removes $work when it
#                         ends, after stop_server. 1 when the server user
#                         can't reach it
#   serve_on_free_port LAYOUT START
#                         for up to 20 free ports: "LAYOUT PORT" lays the
#                         installation out for the port, START runs the
#                         server in the foreground and must exec it, so that
#                         the pid kept in $pidfile is the server's; the first
#                         port the server answers on becomes $port. 0, or 1
#                         when no server answered (its output is in
#                         $work/server.out) or LAYOUT failed.
#   stop_server           stops the server by its own process id
server_work() {
  # The server user must reach the installation below it whatever the
  # checkout's place: below /tmp rather than $TMPDIR, open to all, and
  # checked as that user when run as root.
  work=$(mktemp -d "/tmp/zemta-$1-XXXXXX") || return 1
  chmod 0755 "$work"
  pidfile=$work/server.pid
  if [ "$(id -u)" -eq 0 ] &&
    ! setpriv --reuid="${SERVER_USER:-www-data}" --regid="${SERVER_USER:-www-data}" --init-groups -- test -x "$work"; then
    echo "FAIL: ${SERVER_USER:-www-data} cannot reach $work (a directory on the way is closed to it)" >&2
    rm -rf "$work"
    return 1
  fi
}

serve_on_free_port() {
  local layout=$1 start=$2 candidate
  port=
  for _ in $(seq 1 20); do
    candidate=$((20000 + RANDOM % 40000))
    # A port someone answers on is taken.
    if (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then continue; fi
    "$layout" "$candidate" || return 1
    "$start" >"$work/server.out" 2>&1 &
    echo $! >"$pidfile"
    for _ in $(seq 1 100); do
      if ! kill -0 "$(cat "$pidfile")" 2>/dev/null; then break; fi
      if curl -s -o /dev/null "http://127.0.0.1:$candidate/"; then
        port=$candidate
        return 0
      fi
      sleep 0.1
    done
    stop_server
  done
  return 1
}

stop_server() {
  if [ -s "$pidfile" ]; then
    local pid
    pid=$(cat "$pidfile")
    kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    rm -f "$pidfile"
  fi
}
