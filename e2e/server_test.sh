#!/usr/bin/env bash
# End-to-end test through a real web server: lays out the sample installation
# in a temporary directory (scripts/lay-out.sh), starts lighttpd on a free
# port of 127.0.0.1 with the built program as CGI, sends real HTTP requests
# with curl and compares the answers byte for byte. The server is always
# stopped by its own process id.
#
#   lighttpd_test.sh BINARY_DIR SOURCE_DIR
#
# Exit 0: passed; 1: failed; 77: skipped (no lighttpd or curl).
set -uo pipefail
bin=${1:?binary dir}
src=${2:?source dir}
program=$bin/zemtajsxml/zemtajsxml
lighttpd=$(command -v lighttpd || echo /usr/sbin/lighttpd)
if [ ! -x "$lighttpd" ] || ! command -v curl >/dev/null; then
  echo "SKIP: lighttpd or curl not installed"
  exit 77
fi
if [ ! -x "$program" ]; then
  echo "FAIL: program not built: $program"
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/zemta-lighttpd-XXXXXX")
pidfile=$work/server.pid
stop_server() {
  if [ -s "$pidfile" ]; then
    local pid
    pid=$(cat "$pidfile")
    kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    rm -f "$pidfile"
  fi
}
cleanup() {
  stop_server
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

run=$work/run
inst=$run/cgi-bin
port=
for attempt in $(seq 1 20); do
  candidate=$((20000 + RANDOM % 40000))
  # A port someone answers on is taken.
  if (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then continue; fi
  "$src/scripts/lay-out.sh" "$run" "$candidate" "$program" || exit 1
  "$lighttpd" -D -f "$run/lighttpd.conf" >"$work/server.out" 2>&1 &
  echo $! >"$pidfile"
  for _ in $(seq 1 100); do
    if ! kill -0 "$(cat "$pidfile")" 2>/dev/null; then break; fi
    if curl -s -o /dev/null "http://127.0.0.1:$candidate/"; then port=$candidate; break; fi
    sleep 0.1
  done
  [ -n "$port" ] && break
  stop_server
done
if [ -z "$port" ]; then
  echo "FAIL: lighttpd did not start"
  cat "$work/server.out" "$run/log/error.log" 2>/dev/null
  exit 1
fi
base="http://127.0.0.1:$port/cgi-bin/zemtajsxml.exe"
echo "lighttpd on port $port, pid $(cat "$pidfile")"

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The definition file NAME as the program must send it (body only).
expected_file() {
  sed 's#\$docroot\$#/zemtaroot/#g' "$src/sample/zemtaxml/$1"
}

# The error document of CODE in LANG (body only). The messages used here hold
# no character that needs XML escaping.
expected_error() {
  local entry kind text
  entry=$(grep -a "^$1=" "$src/sample/zemtalocal/$2/message" | tr -d '\r')
  entry=${entry#*=}
  kind=${entry%%,*}
  text=${entry#*,}
  printf '<?xml version="1.0" encoding="utf-8"?>\n<result>\n<status>ng</status>\n'
  printf '<errorno>%s</errorno>\n<errormessage>%s:%s</errormessage>\n</result>\n' "$1" "$kind" "$text"
}

n=0
# check NAME EXPECTED-BODY-FILE CURL-ARGS...: status 200, text/xml, exact body.
check() {
  local name=$1 want=$2
  shift 2
  n=$((n + 1))
  local body=$work/body.$n head=$work/head.$n
  if ! curl -s -S -D "$head" -o "$body" "$@"; then
    fail "$name: curl failed"
    return
  fi
  if ! head -n 1 "$head" | grep -q ' 200 '; then
    fail "$name: $(head -n 1 "$head")"
  fi
  if ! grep -qi '^Content-Type: text/xml'$'\r''$' "$head"; then
    fail "$name: no text/xml content type"; cat "$head"
  fi
  if ! cmp -s "$want" "$body"; then
    fail "$name: body differs"
    diff "$want" "$body" | head -n 20
  fi
}

uploads_left() {
  find "$inst/zemtadata/share/tmp" -mindepth 1 -maxdepth 1 -name 'tmp*' | wc -l
}

expected_file menu.xml >"$work/menu"
expected_file toolbar.xml >"$work/toolbar"
expected_file mailform.xml >"$work/mailform"
expected_file ZTDefault.xml >"$work/default"
expected_error -20052 ja >"$work/err-ja"
expected_error -20052 en >"$work/err-en"
expected_error -10115 ja >"$work/err-multipart"
head -c 300000 /dev/urandom >"$work/upload.bin"

check "GET menu" "$work/menu" "$base?xml=menu.xml"
check "GET default" "$work/default" "$base"
check "GET missing file" "$work/default" "$base?xml=nosuch.xml"
check "GET refused name" "$work/err-ja" "$base?xml=../zemtadata/app"
check "cookie lang=en" "$work/err-en" --cookie "lang=en" "$base?xml=a..b"
check "Accept-Language en" "$work/err-en" -H "Accept-Language: en-US,en;q=0.8" "$base?xml=a..b"
check "cookie beats Accept-Language" "$work/err-ja" --cookie "zemtasid=1; lang=ja" \
  -H "Accept-Language: en" "$base?xml=a..b"
check "POST url-encoded" "$work/toolbar" --data "xml=toolbar.xml&note=%E3%81%82" "$base"
check "POST url-encoded large" "$work/menu" --data "pad=$(head -c 6000 /dev/zero | tr '\0' x)&xml=menu.xml" "$base"
check "multipart upload" "$work/mailform" -F "xml=mailform.xml" -F "attach=@$work/upload.bin" "$base"
check "multipart, xml in URL" "$work/toolbar" -F "attach=@$work/upload.bin;filename=報告書.bin" \
  -F "note=hello" "$base?xml=toolbar.xml&rssid=ABC"
check "multipart, cmd in body" "$work/menu" -F "cmd=save" -F "xml=menu.xml" "$base?xml=toolbar.xml"
[ "$(uploads_left)" -eq 0 ] || fail "upload files left in share tmp/: $(ls "$inst/zemtadata/share/tmp")"

# A broken multipart body, sent raw.
printf -- '--B\r\nContent-Disposition: form-data; name="attach"; filename="a.bin"\r\nContent-Type: text/plain\r\n\r\nabc\r\n--B\r\nContent-Disposition: attachment\r\n\r\nx\r\n--B--\r\n' >"$work/bad.body"
check "undecodable multipart" "$work/err-multipart" -H "Content-Type: multipart/form-data; boundary=B" \
  --data-binary "@$work/bad.body" "$base"
[ "$(uploads_left)" -eq 0 ] || fail "upload files left after a failed decode"

# Error reports for the failed requests so far (refused names, bad multipart).
reports=$(find "$inst/zemtadata/share/tmp" -maxdepth 1 -name 'err.*.txt' | wc -l)
[ "$reports" -eq 5 ] || fail "expected 5 error reports, found $reports: $(ls "$inst/zemtadata/share/tmp")"

# Concurrent requests each get their own whole answer.
seq 1 24 | xargs -P 8 -I{} curl -s -o "$work/par.{}" -F "xml=menu.xml" -F "attach=@$work/upload.bin" "$base"
for i in $(seq 1 24); do
  cmp -s "$work/menu" "$work/par.$i" || fail "concurrent request $i: body differs"
done
[ "$(uploads_left)" -eq 0 ] || fail "upload files left after concurrent requests"

# Nothing below /cgi-bin/ but the program is served.
for path in zemtadata/app zemtaxml/menu.xml zemtalocal/ja/message; do
  code=$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/cgi-bin/$path")
  [ "$code" = 403 ] || fail "/cgi-bin/$path answered $code"
done

# The program's standard error reaches lighttpd's error log; a sanitizer
# build reports its findings there.
if grep -qE 'AddressSanitizer|LeakSanitizer|runtime error:' "$run/log/error.log"; then
  fail "sanitizer report in the error log"
fi

if [ "$failures" -ne 0 ]; then
  echo "--- lighttpd error log"
  tail -n 40 "$run/log/error.log"
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
