#!/usr/bin/env bash
# End-to-end test through a real web server: lays out the sample installation
# in a temporary directory (scripts/lay-out.sh), starts SERVER (lighttpd or
# Apache httpd) on a free port of 127.0.0.1 with the built programs as CGI or
# as FastCGI workers (MODE), sends real HTTP requests with curl and compares
# the answers byte for byte. As FastCGI every worker ends after 20 requests,
# so the whole test also proves that a worker past its request count is
# replaced without a failed request; a worker killed (SIGKILL) mid-request
# fails that request only.
# Run as root, the installation is laid out as for production: the server
# runs the program as the server user (www-data), which owns only the share.
# The server is always stopped by its own process id.
#
#   server_test.sh SERVER BINARY_DIR SOURCE_DIR [MODE]
#                  SERVER: lighttpd | apache; MODE: cgi (default) | fastcgi
#
# Exit 0: passed; 1: failed; 77: skipped (server or curl not installed).
set -uo pipefail
server=${1:?server}
bin=${2:?binary dir}
src=${3:?source dir}
mode=${4:-cgi}
case $mode in
  cgi | fastcgi) ;;
  *) echo "FAIL: unknown mode $mode"; exit 1 ;;
esac
export MODE=$mode
# As FastCGI, each worker ends itself after this many requests.
worker_requests=20
program=$bin/zemtajsxml/zemtajsxml.exe
case $server in
  lighttpd)
    daemon=$(command -v lighttpd || echo /usr/sbin/lighttpd)
    conf=lighttpd.conf
    errorlog=log/lighttpd-error.log
    ;;
  apache)
    daemon=$(command -v apache2 || echo /usr/sbin/apache2)
    conf=apache2.conf
    errorlog=log/apache2-error.log
    ;;
  *)
    echo "FAIL: unknown server $server"
    exit 1
    ;;
esac
if [ ! -x "$daemon" ] || ! command -v curl >/dev/null; then
  echo "SKIP: $server or curl not installed"
  exit 77
fi
if [ "$mode" = fastcgi ] && [ "$server" = apache ] && ! command -v spawn-fcgi >/dev/null; then
  echo "SKIP: spawn-fcgi not installed"
  exit 77
fi
if [ ! -x "$program" ]; then
  echo "FAIL: program not built: $program"
  exit 1
fi

# Runs the server in the foreground. Started with "&", the function runs in
# a subshell which exec makes the server itself, so $! is the server's pid.
# Apache ends by signalling its whole process group: it gets one of its own
# (setsid runs it in place, as a background subshell leads no group).
# Apache starts no FastCGI worker: fcgi-workers.sh does, first.
start_daemon() {
  case $server in
    lighttpd) exec "$daemon" -D -f "$run/$conf" ;;
    apache)
      if [ "$mode" = fastcgi ]; then "$run/fcgi-workers.sh" start || exit 1; fi
      exec setsid "$daemon" -f "$run/$conf" -DFOREGROUND
      ;;
  esac
}

as_root=false
[ "$(id -u)" -eq 0 ] && as_root=true
server_user=www-data
# Acts as the server user when run as root.
as_server() {
  if $as_root; then setpriv --reuid="$server_user" --regid="$server_user" --init-groups -- "$@"; else "$@"; fi
}

# shellcheck source=../scripts/serverutil.sh
. "$src/scripts/serverutil.sh"
server_work "$server" || exit 1
cleanup() {
  stop_server
  if [ -x "$run/fcgi-workers.sh" ]; then "$run/fcgi-workers.sh" stop; fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# No request may wait for ever: a program that hangs fails its check.
curl() { command curl --max-time 60 "$@"; }

run=$work/run
inst=$run/cgi-bin
# A limit of its own, so that the boundary costs little to test; the default
# is checked below on the configurations.
limit_kib=2048
lay_out() {
  MAX_BODY_KIB=$limit_kib "$src/scripts/lay-out.sh" "$run" "$1" "$program" || return 1
  if [ "$mode" = fastcgi ]; then
    printf 'fcgimaxrequests=%d\r\n' "$worker_requests" >>"$inst/zemtadata/app"
  fi
}
if ! serve_on_free_port lay_out start_daemon; then
  echo "FAIL: $server did not start"
  cat "$work/server.out" "$run/$errorlog" 2>/dev/null
  exit 1
fi
base="http://127.0.0.1:$port/cgi-bin/zemtajsxml.exe"
echo "$server ($mode) on port $port, pid $(cat "$pidfile")"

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
reports() { find "$inst/zemtadata/share/tmp" -maxdepth 1 -name 'err.*.txt' | wc -l; }
[ "$(reports)" -eq 5 ] || fail "expected 5 error reports, found $(reports): $(ls "$inst/zemtadata/share/tmp")"

# Regression: every request without a session left a report file, so anyone
# could fill the disk from outside. 100 requests with a session cookie no
# session has, to the example program (general request flow), write nothing.
all_reports() { find "$inst/zemtadata/share" -path '*/tmp/err*.txt' | wc -l; }
if [ -x "$inst/zemtamemo.exe" ]; then
  before=$(all_reports)
  seq 1 100 | xargs -P 4 -I{} curl -s -o "$work/anon.{}" -w '%{http_code}\n' -H 'Cookie: zemtasid=x' \
    "http://127.0.0.1:$port/cgi-bin/zemtamemo.exe" >"$work/anon.codes"
  [ "$(grep -c '^200$' "$work/anon.codes")" -eq 100 ] || fail "anonymous requests: $(sort "$work/anon.codes" | uniq -c)"
  grep -q -- "$(grep -a '^-10011=' "$src/sample/zemtalocal/ja/message" | tr -d '\r' | cut -d, -f2- | cut -c1-12)" \
    "$work/anon.1" || fail "anonymous request: not the not-logged-in page: $(head -c 300 "$work/anon.1")"
  [ "$(all_reports)" -eq "$before" ] || fail "anonymous requests left $(( $(all_reports) - before )) report(s)"
else
  fail "the lay-out put no zemtamemo.exe beside the program"
fi

# Regression: 100,000 one-byte uploads in one body made as many files before
# the program looked at the request. A form over the part or upload limit
# fails with its own code, and leaves no upload file and no report.
{
  for i in $(seq 1 101); do
    printf -- '--B\r\nContent-Disposition: form-data; name="u%d"; filename="u.bin"\r\nContent-Type: a/b\r\n\r\nz\r\n' "$i"
  done
  printf -- '--B--\r\n'
} >"$work/files.body"
{
  for i in $(seq 1 1001); do printf -- '--B\r\nContent-Disposition: form-data; name="f%d"\r\n\r\nv\r\n' "$i"; done
  printf -- '--B--\r\n'
} >"$work/parts.body"
expected_error -10119 ja >"$work/err-files"
expected_error -10118 ja >"$work/err-parts"
before=$(reports)
check "101 uploads" "$work/err-files" -H "Content-Type: multipart/form-data; boundary=B" \
  --data-binary "@$work/files.body" "$base"
check "1,001 parts" "$work/err-parts" -H "Content-Type: multipart/form-data; boundary=B" \
  --data-binary "@$work/parts.body" "$base"
[ "$(uploads_left)" -eq 0 ] || fail "upload files left after forms over the limits"
[ "$(reports)" -eq "$before" ] || fail "forms over the limits left reports: $(ls "$inst/zemtadata/share/tmp")"

# Concurrent requests each get their own whole answer.
seq 1 24 | xargs -P 8 -I{} curl --max-time 60 -s -o "$work/par.{}" -F "xml=menu.xml" -F "attach=@$work/upload.bin" "$base"
for i in $(seq 1 24); do
  cmp -s "$work/menu" "$work/par.$i" || fail "concurrent request $i: body differs"
done
[ "$(uploads_left)" -eq 0 ] || fail "upload files left after concurrent requests"

# The screens' stylesheet is a static file of the document root, served as
# text/css exactly as it is in sample/docroot/.
css_head=$work/css.head
if ! curl -s -S -D "$css_head" -o "$work/all.css" "http://127.0.0.1:$port/zemtaroot/css/config/all.css"; then
  fail "stylesheet: curl failed"
else
  head -n 1 "$css_head" | grep -q ' 200 ' || fail "stylesheet: $(head -n 1 "$css_head")"
  grep -qi '^Content-Type: text/css'$'\r''$' "$css_head" || fail "stylesheet: not text/css: $(grep -i '^Content-Type' "$css_head")"
  cmp -s "$src/sample/docroot/css/config/all.css" "$work/all.css" || fail "stylesheet: body differs"
fi

# The page at "/" names the programs and the README's steps to a first
# login; it is the lay-out's file, as UTF-8 HTML.
index_head=$work/index.head
if ! curl -s -S -D "$index_head" -o "$work/index.html" "http://127.0.0.1:$port/"; then
  fail "index page: curl failed"
else
  head -n 1 "$index_head" | grep -q ' 200 ' || fail "index page: $(head -n 1 "$index_head")"
  grep -qi '^Content-Type: text/html; charset=utf-8'$'\r''$' "$index_head" ||
    fail "index page: not UTF-8 HTML: $(grep -i '^Content-Type' "$index_head")"
  cmp -s "$run/htdocs/index.html" "$work/index.html" || fail "index page: not the laid-out file"
  for want in '<meta charset="utf-8">' '<a href="/cgi-bin/zemtajsxml.exe">' '<a href="/cgi-bin/zemtamemo.exe">' \
    '<a href="/cgi-bin/zemtalogin.exe">' 'add-user --login demo' 'set-password "$id"'; do
    grep -qF "$want" "$work/index.html" || fail "index page: no $want"
  done
  grep -qi '<script' "$work/index.html" && fail "index page: holds a script"
fi

# Nothing below /cgi-bin/ but the programs directly in it is served or run:
# not the installation's files, nor a program in a subdirectory, nor the
# program with a path after its name.
cp "$program" "$inst/zemtaxml/copy.exe"
for path in zemtadata/app zemtaxml/menu.xml zemtalocal/ja/message zemtaxml/copy.exe zemtajsxml.exe/x \
  zemtadata/ ""; do
  code=$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/cgi-bin/$path")
  [ "$code" = 403 ] || fail "/cgi-bin/$path answered $code"
done

# The request body limit: a body of exactly the limit reaches the program;
# one byte more, or an upload over it, is answered 413 by the server before
# the program starts (no report of a cut body, no upload file).
limit=$((limit_kib * 1024))
form='Content-Type: application/x-www-form-urlencoded'
{ printf 'xml=menu.xml&pad='; head -c $((limit - 17)) /dev/zero | tr '\0' x; } >"$work/limit.body"
check "body of the limit" "$work/menu" -H "$form" -H "Expect:" --data-binary "@$work/limit.body" "$base"
printf x >>"$work/limit.body"
head -c "$limit" /dev/urandom >"$work/big.bin"
before=$(reports)
code=$(curl -s -o /dev/null -w '%{http_code}' -H "$form" --data-binary "@$work/limit.body" "$base")
[ "$code" = 413 ] || fail "a body one byte over the limit answered $code"
code=$(curl -s -o /dev/null -w '%{http_code}' -F "xml=menu.xml" -F "attach=@$work/big.bin" "$base")
[ "$code" = 413 ] || fail "an upload over the limit answered $code"
sleep 0.2
[ "$(reports)" -eq "$before" ] || fail "a body over the limit reached the program: $(ls "$inst/zemtadata/share/tmp")"
[ "$(uploads_left)" -eq 0 ] || fail "upload files left after bodies over the limit"
# Without MAX_BODY_KIB the limit is 32 MiB; a limit that is no number of
# KiB, or no limit, is refused.
# (The directory's name holds what HTML must escape: the index page names it.)
other_layout="$work/layout&<default>'x"
"$src/scripts/lay-out.sh" "$other_layout" "$port" "$program" || fail "lay-out without MAX_BODY_KIB failed"
grep -qx 'server.max-request-size = 32768' "$other_layout/lighttpd.conf" || fail "lighttpd: no default body limit"
grep -qx 'LimitRequestBody 33554432' "$other_layout/apache2.conf" || fail "apache: no default body limit"
grep -qF "layout&amp;&lt;default&gt;&#39;x/bin/zemtaadmin" "$other_layout/htdocs/index.html" &&
  ! grep -qF "<default>" "$other_layout/htdocs/index.html" ||
  fail "index page: the directory's name is not escaped: $(grep -F zemtaadmin "$other_layout/htdocs/index.html")"
for bad in 0 abc 2097152 -1; do
  MAX_BODY_KIB=$bad "$src/scripts/lay-out.sh" "$work/bad" "$port" "$program" 2>/dev/null
  [ $? -eq 2 ] || fail "lay-out took MAX_BODY_KIB='$bad'"
done

# PROGRAMS places more programs beside the first, owned and permissioned as
# it is; a name the servers would not run, or one placed twice, is refused
# before anything is laid out.
extra=$work/extra
mkdir -p "$extra"
cp "$program" "$extra/zemtaextra.exe"
PROGRAMS="$extra/zemtaextra.exe" "$src/scripts/lay-out.sh" "$work/layout-extra" "$port" "$program" >/dev/null ||
  fail "lay-out with PROGRAMS failed"
placed=$work/layout-extra/cgi-bin
cmp -s "$program" "$placed/zemtaextra.exe" || fail "PROGRAMS: zemtaextra.exe was not placed"
[ "$(stat -c '%U:%G %a' "$placed/zemtaextra.exe")" = "$(stat -c '%U:%G %a' "$placed/zemtajsxml.exe")" ] ||
  fail "PROGRAMS: zemtaextra.exe is $(stat -c '%U:%G %a' "$placed/zemtaextra.exe")"
for bad in "$extra/a;b.exe" "$extra/x.cgi" "$extra/.exe" "$extra/zemtajsxml.exe" \
  "$extra/zemtaextra.exe $extra/zemtaextra.exe"; do
  PROGRAMS=$bad "$src/scripts/lay-out.sh" "$work/bad" "$port" "$program" 2>/dev/null
  [ $? -eq 2 ] || fail "lay-out took PROGRAMS='$bad'"
done
PROGRAMS="$extra/missing.exe" "$src/scripts/lay-out.sh" "$work/bad" "$port" "$program" 2>/dev/null
[ $? -eq 1 ] || fail "lay-out took a program that is not there"
[ -e "$work/bad/cgi-bin" ] && fail "a refused lay-out laid something out"

# The lay-out makes the database files with the administrator's command; a
# second lay-out keeps them as they are.
dbs="$inst/zemtadata/share/db/zemtacom.db $inst/zemtadata/share/db/zemtapri.db"
for db in $dbs; do
  [ -s "$db" ] || fail "the lay-out made no $db"
done
sums=$(cksum $dbs 2>&1)
MAX_BODY_KIB=$limit_kib "$src/scripts/lay-out.sh" "$run" "$port" "$program" >"$work/relayout.out" 2>&1 ||
  fail "a second lay-out failed: $(cat "$work/relayout.out")"
[ "$(cksum $dbs 2>&1)" = "$sums" ] || fail "a second lay-out changed the database files"
grep -q "create-db: kept $inst/zemtadata/share/db/zemtacom.db" "$work/relayout.out" ||
  fail "a second lay-out did not keep the database files: $(cat "$work/relayout.out")"

# Laid out by root, the server runs the program as the server user, which
# writes its share and nothing it only reads.
if $as_root; then
  owners=$(find "$inst/zemtadata/share/tmp" -maxdepth 1 -name 'err.*.txt' -printf '%u\n' | sort -u)
  [ "$owners" = "$server_user" ] || fail "reports written by '$owners', not by $server_user"
  for path in "$inst" "$inst/zemtajsxml.exe" "$inst/zemtaxml" "$inst/zemtaxml/menu.xml" "$inst/zemtalocal/ja" \
    "$inst/zemtalocal/ja/message" "$inst/zemtadata" "$inst/zemtadata/app"; do
    as_server test -w "$path" && fail "$path is writable by $server_user"
  done
  as_server test -r "$inst/zemtadata/app" || fail "the configuration is not readable by $server_user"
  for path in share share/tmp share/session share/db; do
    as_server test -w "$inst/zemtadata/$path" -a -x "$inst/zemtadata/$path" ||
      fail "zemtadata/$path is not writable by $server_user"
  done
  as_server test -w "$inst/zemtafile" || fail "zemtafile is not writable by $server_user"
  owners=$(stat -c %U $dbs | sort -u)
  [ "$owners" = "$server_user" ] || fail "database files made by '$owners', not by $server_user"
  as_server test -w "$run/bin/zemtaadmin" && fail "the laid-out zemtaadmin is writable by $server_user"
  open=$(find "$run" ! -type l -perm -o+w)
  [ -z "$open" ] || fail "writable by everyone: $open"
else
  echo "not root: the server runs as $(id -un); permission checks skipped"
fi

# The example program with its session only in the URL of a multipart post
# whose body names the command: the memo is added. Regression: the URL was
# not read once the body had given the command, and the post answered "not
# logged in". Without the URL's session nothing is added.
memo="http://127.0.0.1:$port/cgi-bin/zemtamemo.exe"
memo_rows() { curl -s "$memo?rssid=$1" | grep -ci 'class="memo"'; }
if user=$("$run/bin/zemtaadmin" add-user --login urlsession "$inst" 2>"$work/admin.err") &&
  token=$("$run/bin/zemtaadmin" start-session "$user" "$inst" 2>>"$work/admin.err" | head -n 1) &&
  [ -n "$token" ]; then
  printf 'session in the URL\n' >"$work/note.txt"
  answer=$(curl -s -o /dev/null -D - -F pg=add -F title=urlsession -F "attach=@$work/note.txt" \
    "$memo?rssid=$token" | tr -d '\r')
  { head -n 1 <<<"$answer" | grep -q ' 302 ' && grep -qx 'Location: zemtamemo.exe?' <<<"$answer"; } ||
    fail "multipart post, pg in the body, rssid in the URL: $(head -n 3 <<<"$answer")"
  [ "$(memo_rows "$token")" -eq 1 ] || fail "the post with rssid in the URL added no memo"
  answer=$(curl -s -o /dev/null -w '%{http_code}' -F pg=add -F title=nosession "$memo?lang=ja")
  [ "$answer" = 200 ] || fail "multipart post without a session answered $answer"
  [ "$(memo_rows "$token")" -eq 1 ] || fail "a post without a session added a memo"
else
  fail "no user and session for zemtamemo: $(cat "$work/admin.err")"
fi
[ "$(uploads_left)" -eq 0 ] || fail "upload files left after the example program's posts"

# FastCGI: the workers of zemtajsxml.exe, the children of its supervisor
# (by the command line they were started with: the file itself has been
# replaced by the second lay-out above).
workers() {
  local all
  all=$(pgrep -d, -f -x "$inst/zemtajsxml.exe") || return 0
  ps -o pid=,ppid= -p "$all" | awk -v all=",$all," 'index(all, "," $2 ",") { printf "%s ", $1 }'
}
if [ "$mode" = fastcgi ]; then
  # Workers that end after their requests are replaced: 3 times a worker's
  # count of requests, each answered whole, and new workers at the end.
  before=$(workers)
  [ -n "$before" ] || fail "no FastCGI worker of zemtajsxml.exe runs"
  for i in $(seq 1 $((3 * worker_requests))); do
    check "request $i over replaced workers" "$work/menu" "$base?xml=menu.xml"
  done
  after=$(workers)
  [ "$before" != "$after" ] || fail "the workers were not replaced after $worker_requests requests: $after"
fi
# A worker killed mid-request (an upload it is reading): that request fails,
# the next is answered right by another. lighttpd reads a whole body before
# it passes it on (memo_killed_commit_test kills a worker behind lighttpd).
if [ "$mode" = fastcgi ] && [ "$server" = apache ]; then
  curl -s -o "$work/killed.body" -w '%{http_code}' --limit-rate 100k -F "xml=menu.xml" \
    -F "attach=@$work/upload.bin" "$base" >"$work/killed.code" &
  client=$!
  victim=
  for _ in $(seq 1 100); do
    for pid in $(workers); do
      if ls -l "/proc/$pid/fd" 2>/dev/null | grep -q "$inst/zemtadata/share/tmp/tmp"; then victim=$pid; fi
    done
    [ -n "$victim" ] && break
    sleep 0.05
  done
  if [ -z "$victim" ]; then
    fail "no worker was found reading the upload"
  else
    kill -KILL "$victim"
  fi
  wait "$client"
  cmp -s "$work/menu" "$work/killed.body" && fail "the killed request was answered whole"
  check "the request after the killed one" "$work/menu" "$base?xml=menu.xml"
  check "and one more" "$work/menu" "$base?xml=menu.xml"
fi

# What a killed request leaves is removed by the maintenance command, run as
# the server user as cron or a systemd timer would run it: it reads the
# configuration and writes the share of this layout.
admin=$run/bin/zemtaadmin
( exit 0 ) & ended=$!
wait "$ended"
as_server sh -c ': >"$1"' sh "$inst/zemtadata/share/tmp/tmp1.$ended"
find "$inst/zemtadata/share/tmp" -name 'err.*.txt' -exec touch -d '-2 days' {} +
if ! as_server "$admin" clean-tmp --days 1 "$inst" >"$work/admin.out" 2>&1; then
  fail "zemtaadmin clean-tmp failed: $(cat "$work/admin.out")"
fi
[ "$(uploads_left)" -eq 0 ] || fail "zemtaadmin left an upload file of an ended process"
[ "$(reports)" -eq 0 ] || fail "zemtaadmin left old reports: $(ls "$inst/zemtadata/share/tmp")"

# A session started by the administrator's command comes with the URL of
# the program on this server (recorded by the lay-out), which carries it.
session_user=$(as_server "$admin" add-user --login taro "$inst" 2>"$work/admin.err") ||
  fail "zemtaadmin add-user failed: $(cat "$work/admin.err")"
if { read -r token && read -r url; } < <(as_server "$admin" start-session "$session_user" "$inst" 2>"$work/admin.err"); then
  [ "$url" = "$base?rssid=$token" ] || fail "start-session printed the URL $url, not $base?rssid=$token"
  check "start-session's URL" "$work/default" "$url"
else
  fail "zemtaadmin start-session failed: $(cat "$work/admin.err")"
fi
url=$(as_server "$admin" start-session --program zemtamemo.exe "$session_user" "$inst" | sed -n 2p)
case $url in
  "http://127.0.0.1:$port/cgi-bin/zemtamemo.exe?rssid="?*) ;;
  *) fail "start-session --program zemtamemo.exe printed the URL '$url'" ;;
esac

# The program's standard error reaches the server's error log; a sanitizer
# build reports its findings there.
if grep -qE 'AddressSanitizer|LeakSanitizer|runtime error:' "$run/$errorlog"; then
  fail "sanitizer report in the error log"
fi

if [ "$failures" -ne 0 ]; then
  echo "--- $server error log"
  tail -n 40 "$run/$errorlog"
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
