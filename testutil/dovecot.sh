#!/usr/bin/env bash
# A Dovecot IMAP server of a test's own (Debian's dovecot-imapd), on free
# ports of 127.0.0.1, with a configuration, a user list and, for "tls", a
# self-signed certificate of its own in DIR: no system account, no system
# configuration, no system service. Used by the IMAP backend's unit test and
# the login program's end-to-end test.
#
#   dovecot.sh start DIR plain|tls OWNER_PID
#       DIR (made by the caller, reachable by other users) holds "users":
#       one "loginid password" per line. "plain" serves IMAP without TLS
#       (no STARTTLS offered); "tls" offers STARTTLS on the IMAP port and
#       serves IMAPS, with the certificate DIR/cert.pem for "localhost" and
#       127.0.0.1. Writes DIR/imap.port (and DIR/imaps.port) and returns once
#       the server answers. The server ends by itself when OWNER_PID ends,
#       so a test that dies leaves none behind.
#   dovecot.sh stop DIR
#       ends the server and waits until all its processes are gone.
#
# Exit 0 done, 1 failed, 77 dovecot not installed.
set -uo pipefail
command=${1:?start or stop}
dir=${2:?directory}
dovecot=/usr/sbin/dovecot
# Dovecot's login and mail processes run as this existing unprivileged user.
user=nobody
group=$(id -gn "$user" 2>/dev/null || echo nogroup)

fail() {
  echo "dovecot.sh: $*" >&2
  [ -f "$dir/dovecot.log" ] && tail -20 "$dir/dovecot.log" >&2
  exit 1
}

port_taken() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

free_port() {
  local port
  for _ in $(seq 50); do
    port=$((20000 + RANDOM % 40000))
    port_taken "$port" || { echo "$port"; return 0; }
  done
  return 1
}

stop() {
  [ -f "$dir/group" ] || return 0
  local group_id
  group_id=$(cat "$dir/group")
  kill -TERM -- "-$group_id" 2>/dev/null
  for _ in $(seq 50); do
    kill -0 -- "-$group_id" 2>/dev/null || { rm -f "$dir/group"; return 0; }
    sleep 0.1
  done
  kill -KILL -- "-$group_id" 2>/dev/null
  rm -f "$dir/group"
}

if [ "$command" = stop ]; then
  stop
  exit 0
fi
[ "$command" = start ] || fail "unknown command $command"
mode=${3:?plain or tls}
owner=${4:?owner pid}
[ -x "$dovecot" ] || { echo "SKIP: $dovecot not installed (scripts/install-deps.sh installs dovecot-imapd)"; exit 77; }
[ -f "$dir/users" ] || fail "$dir/users missing"

mkdir -p "$dir/run" "$dir/mail" || fail "cannot make $dir/run"
chown "$user:$group" "$dir/mail" || fail "cannot give $dir/mail to $user"
# The passwords in plain text are the test's own, in a file of its own.
while read -r login password; do
  [ -n "$login" ] && printf '%s:{PLAIN}%s\n' "$login" "$password"
done <"$dir/users" >"$dir/passwd"
chmod 0644 "$dir/passwd"

ssl=no
if [ "$mode" = tls ]; then
  ssl=yes
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost \
    -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" \
    -keyout "$dir/key.pem" -out "$dir/cert.pem" >/dev/null 2>&1 || fail "openssl could not make a certificate"
elif [ "$mode" != plain ]; then
  fail "unknown mode $mode"
fi

for attempt in $(seq 5); do
  imap=$(free_port) || fail "no free port"
  imaps=0
  [ "$mode" = tls ] && { imaps=$(free_port) || fail "no free port"; }
  {
    echo "base_dir = $dir/run"
    echo "state_dir = $dir/run"
    echo "log_path = $dir/dovecot.log"
    echo "protocols = imap"
    echo "listen = 127.0.0.1"
    echo "ssl = $ssl"
    if [ "$ssl" = yes ]; then
      echo "ssl_cert = <$dir/cert.pem"
      echo "ssl_key = <$dir/key.pem"
    fi
    # Plain text logins over loopback, a failure answered at once (the
    # growing penalty for repeated failures from one address is taken off
    # below).
    echo "disable_plaintext_auth = no"
    echo "auth_mechanisms = plain"
    echo "auth_failure_delay = 0"
    echo "default_login_user = $user"
    echo "default_internal_user = $user"
    echo "passdb {"
    echo "  driver = passwd-file"
    echo "  args = scheme=PLAIN $dir/passwd"
    echo "}"
    echo "userdb {"
    echo "  driver = static"
    echo "  args = uid=$user gid=$group home=$dir/mail/%u"
    echo "}"
    echo "mail_location = maildir:$dir/mail/%u"
    echo "service imap-login {"
    echo "  inet_listener imap {"
    echo "    port = $imap"
    echo "  }"
    echo "  inet_listener imaps {"
    echo "    port = $imaps"
    echo "    ssl = yes"
    echo "  }"
    echo "}"
  } >"$dir/dovecot.conf"
  : >"$dir/dovecot.log"
  # A session of its own (its process group is stopped whole), with a
  # watchdog that ends it when the owner is gone.
  rm -f "$dir/group"
  setsid bash -c '
    echo $$ >"$4/group.new" && mv "$4/group.new" "$4/group"
    "$1" -F -c "$2" &
    master=$!
    while kill -0 "$3" 2>/dev/null && kill -0 "$master" 2>/dev/null; do sleep 0.5; done
    kill -TERM "$master" 2>/dev/null
    wait "$master"
  ' dovecot-watch "$dovecot" "$dir/dovecot.conf" "$owner" "$dir" </dev/null >>"$dir/dovecot.out" 2>&1 &
  # Every failed login from 127.0.0.1 would make the next one wait longer
  # (2 s doubling to 15 s), successes too. The authentication process
  # keeps no penalty when the penalty's socket is missing as it starts, and
  # it starts with the first connection: the socket goes before that.
  penalty=$dir/run/anvil-auth-penalty
  for _ in $(seq 100); do
    [ -f "$dir/group" ] && [ -S "$penalty" ] && break
    sleep 0.1
  done
  rm -f "$penalty"
  for _ in $(seq 100); do
    [ -f "$dir/group" ] || { sleep 0.1; continue; }
    if port_taken "$imap" && { [ "$imaps" = 0 ] || port_taken "$imaps"; }; then
      echo "$imap" >"$dir/imap.port"
      [ "$imaps" = 0 ] || echo "$imaps" >"$dir/imaps.port"
      exit 0
    fi
    kill -0 "$(cat "$dir/group")" 2>/dev/null || break
    sleep 0.1
  done
  # Most likely a port taken meanwhile: again with others.
  stop
done
fail "dovecot did not start"
