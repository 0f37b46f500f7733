#!/usr/bin/env bash
# Lays out a runnable installation in DIR and writes a lighttpd and an Apache
# httpd configuration for it:
#
#   scripts/lay-out.sh DIR PORT [PROGRAM]
#   <prefix>/share/zemta/lay-out.sh DIR PORT [PROGRAM]    (installed)
#
#   DIR/cgi-bin/        the installation: a copy of sample/ with the program
#                       beside it as "zemtajsxml.exe" (the name the browser
#                       client asks for), the login program, the example
#                       program and the PROGRAMS, and its database files made by
#                       "zemtaadmin create-db" when they are missing; its
#                       configuration records the programs' URL
#                       (cgiurl=http://127.0.0.1:PORT/cgi-bin/)
#   DIR/bin/zemtaadmin  the administrator's command for it
#   DIR/htdocs/         document root: index.html, a page of the programs
#                       and of how a browser user logs in; the client's
#                       files go to zemtaroot/,
#                       among them the screens' stylesheet
#                       (sample/docroot/ -> zemtaroot/css/config/all.css)
#   DIR/log/            the servers' error logs (they also receive the
#                       program's standard error)
#   DIR/lighttpd.conf   127.0.0.1:PORT, the programs under /cgi-bin/ as CGI,
#                       or (MODE=fastcgi) as FastCGI workers that lighttpd
#                       starts itself (mod_fastcgi "bin-path"), their
#                       sockets in DIR/fcgi/
#   DIR/apache2.conf    the same for a self-contained Apache httpd instance
#                       (its pid file and mutexes in DIR/apache2/); as
#                       FastCGI through mod_proxy_fcgi to the workers that
#                       DIR/fcgi-workers.sh starts with spawn-fcgi
#   DIR/fcgi-workers.sh start|stop: (MODE=fastcgi) starts the FastCGI workers
#                       of every program for Apache httpd, each program a
#                       supervisor of FCGI_PROCS workers (ZEMTA_FCGI_WORKERS),
#                       which replaces a worker that ends; stop ends them
#
# Environment:
#   MODE           cgi (default) or fastcgi: how both servers run the programs
#   FCGI_PROCS     FastCGI workers per program (default 2)
#   MAX_BODY_KIB   the largest request body the servers accept, in KiB
#                  (default 32768 = 32 MiB); a larger one is answered 413
#                  before the program starts
#   SERVER_USER    the user the servers run the program as when they are
#                  started by root (default www-data); SERVER_GROUP its group
#                  (default the user's own group)
#   ZEMTAADMIN     the administrator's command to lay out (default: the one
#                  of PROGRAM's build, PROGRAM's directory/../admin/zemtaadmin;
#                  installed, the package's)
#   ZEMTAMEMO      the example program laid out beside the first as
#                  "zemtamemo.exe" (default: the one of PROGRAM's build,
#                  PROGRAM's directory/../examples/memo/zemtamemo.exe; left
#                  out when it is not built; installed, the package's)
#   ZEMTALOGIN     the login program laid out beside the first as
#                  "zemtalogin.exe" (default: the one of PROGRAM's build,
#                  PROGRAM's directory/../zemtalogin/zemtalogin.exe; left
#                  out when it is not built; installed, the package's)
#   PROGRAMS       more programs to place beside them, by their own file
#                  names: "path/a.exe path/b.exe" (blank-separated; each
#                  name ends in ".exe", the programs the servers run, and
#                  holds only letters, digits, ".", "_" and "-")
#
# Laid out by root, the installation is owned by root and only readable by
# the server user, except the directories the program writes, which belong
# to the server user (mode 0750, no access for others):
#
#   zemtajsxml.exe, the other programs,      root, 0755 / 0644
#   zemtaxml/, zemtalocal/,
#   zemtapage/, htdocs/zemtaroot/css/
#   zemtadata/, zemtadata/app                root:SERVER_GROUP, 0750 / 0640
#   zemtadata/share/ (tmp/, session/, db/)   SERVER_USER, 0750
#   zemtadata/share/db/*.db                  SERVER_USER (made as that user)
#   zemtafile/                               SERVER_USER, 0750
#   DIR/bin/zemtaadmin                       root, 0755
#
# Laid out by another user, everything belongs to that user and the servers
# run as whoever starts them.
#
# PROGRAM defaults to the build's build/zemtajsxml/zemtajsxml.exe, or
# installed, to the package's. The share and file directories (sessions,
# reports, databases) survive a second lay-out into the same DIR; database
# files already there are kept as they are.
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 DIR PORT [PROGRAM]" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
if [ -f "$here/installed-paths" ]; then
  # Installed as <prefix>/share/zemta/lay-out.sh beside the sample; the
  # package says where it put the programs and the command, relative to here.
  sample=$here/sample
  while IFS='=' read -r key value; do
    case $key in
      bindir) installed_bin=$here/$value ;;
      programdir) installed_programs=$here/$value ;;
    esac
  done <"$here/installed-paths"
  program=${3:-$installed_programs/zemtajsxml.exe}
  admin=${ZEMTAADMIN:-$installed_bin/zemtaadmin}
  memo=${ZEMTAMEMO:-$installed_programs/zemtamemo.exe}
  login=${ZEMTALOGIN:-$installed_programs/zemtalogin.exe}
else
  # The source tree, with the build in build/ unless PROGRAM names another.
  sample=$(cd "$here/.." && pwd)/sample
  program=${3:-$here/../build/zemtajsxml/zemtajsxml.exe}
  admin=${ZEMTAADMIN:-$(dirname "$program")/../admin/zemtaadmin}
  memo=${ZEMTAMEMO:-$(dirname "$program")/../examples/memo/zemtamemo.exe}
  login=${ZEMTALOGIN:-$(dirname "$program")/../zemtalogin/zemtalogin.exe}
fi
mkdir -p "$1"
dir=$(cd "$1" && pwd)
port=$2
max_body_kib=${MAX_BODY_KIB:-32768}
mode=${MODE:-cgi}
fcgi_procs=${FCGI_PROCS:-2}
case $mode in
  cgi | fastcgi) ;;
  *) echo "lay-out: MODE must be cgi or fastcgi: $mode" >&2; exit 2 ;;
esac
case $fcgi_procs in
  '' | *[!0-9]* | ????*) echo "lay-out: FCGI_PROCS must be 1 to 256: $fcgi_procs" >&2; exit 2 ;;
esac
fcgi_procs=$((10#$fcgi_procs))
if [ "$fcgi_procs" -lt 1 ] || [ "$fcgi_procs" -gt 256 ]; then
  echo "lay-out: FCGI_PROCS must be 1 to 256: $fcgi_procs" >&2
  exit 2
fi
case $port in
  ''|*[!0-9]*) echo "lay-out: port must be a number: $port" >&2; exit 2 ;;
esac
# Apache takes at most 2 GiB - 1 bytes; 0 would mean no limit at all.
case $max_body_kib in
  ''|*[!0-9]*|????????*) echo "lay-out: MAX_BODY_KIB must be 1 to 2097151 (KiB): $max_body_kib" >&2; exit 2 ;;
esac
max_body_kib=$((10#$max_body_kib))  # "0100" is a hundred, not octal
if [ "$max_body_kib" -lt 1 ] || [ "$max_body_kib" -gt 2097151 ]; then
  echo "lay-out: MAX_BODY_KIB must be 1 to 2097151: $max_body_kib" >&2
  exit 2
fi
if [ ! -x "$program" ]; then
  echo "lay-out: program not built: $program" >&2
  exit 1
fi
if [ ! -x "$admin" ]; then
  echo "lay-out: the administrator's command is not built: $admin (set ZEMTAADMIN)" >&2
  exit 1
fi
case $dir in
  *'"'*|*'\'*) echo "lay-out: directory name must not hold quotes or backslashes: $dir" >&2; exit 2 ;;
esac
# The extra programs, checked before anything is laid out. Their names are
# the names the servers run below /cgi-bin/, which take nothing else.
read -r -a extra <<<"${PROGRAMS:-}"
placed=" zemtajsxml.exe zemtamemo.exe zemtalogin.exe "
for p in ${extra[@]+"${extra[@]}"}; do
  name=$(basename -- "$p")
  case $name in
    .* | *[!A-Za-z0-9._-]*) echo "lay-out: not a program name for the servers: $name (PROGRAMS)" >&2; exit 2 ;;
  esac
  case $name in
    ?*.exe) ;;
    *) echo "lay-out: a program's name must end in .exe: $name (PROGRAMS)" >&2; exit 2 ;;
  esac
  case $placed in
    *" $name "*) echo "lay-out: $name is placed already (PROGRAMS)" >&2; exit 2 ;;
  esac
  placed+="$name "
  if [ ! -f "$p" ] || [ ! -x "$p" ]; then
    echo "lay-out: program not built: $p (PROGRAMS)" >&2
    exit 1
  fi
done

as_root=false
[ "$(id -u)" -eq 0 ] && as_root=true
server_user=${SERVER_USER:-www-data}
if $as_root; then
  if ! id -u "$server_user" >/dev/null 2>&1; then
    echo "lay-out: no user $server_user to run the server as (set SERVER_USER)" >&2
    exit 1
  fi
  server_group=${SERVER_GROUP:-$(id -gn "$server_user")}
  if [ "$(id -u "$server_user")" -eq 0 ]; then
    echo "lay-out: the server user must not be root: $server_user" >&2
    exit 1
  fi
fi

# Runs a command as the server user (when laid out by root).
as_server() {
  if $as_root; then
    setpriv --reuid="$server_user" --regid="$server_group" --init-groups -- "$@"
  else
    "$@"
  fi
}

inst="$dir/cgi-bin"
share="$inst/zemtadata/share"
mkdir -p "$inst/zemtadata" "$dir/htdocs/zemtaroot" "$dir/log" "$dir/apache2" "$dir/bin"
# Definition, language and page files are replaced; the share directory is
# kept. sample/docroot/ is no part of the installation: the web server
# serves it as static files below the document root's zemtaroot/ (the
# client's other files there are left alone).
rm -rf "$inst/zemtaxml" "$inst/zemtalocal" "$inst/zemtapage" "$dir/htdocs/zemtaroot/css"
for entry in "$sample/"*; do
  [ "$(basename "$entry")" = docroot ] || cp -R "$entry" "$inst/"
done
cp -R "$sample/docroot/css" "$dir/htdocs/zemtaroot/"
# A program is replaced whole: a request running the old one keeps it.
programs=()
place() {
  cp "$1" "$inst/$2.new"
  mv -f "$inst/$2.new" "$inst/$2"
  programs+=("$inst/$2")
}
place "$program" zemtajsxml.exe
if [ -x "$memo" ]; then
  place "$memo" zemtamemo.exe
fi
if [ -x "$login" ]; then
  place "$login" zemtalogin.exe
fi
for p in ${extra[@]+"${extra[@]}"}; do
  place "$p" "$(basename -- "$p")"
done
# Beside the installation, where the server user reaches it (a build below
# /root is closed to it).
cp "$admin" "$dir/bin/zemtaadmin.new"
mv -f "$dir/bin/zemtaadmin.new" "$dir/bin/zemtaadmin"

# The URL the servers below serve the programs at, for the administrator's
# command (and programs) to name them: the key "cgiurl" of the configuration,
# written again at each lay-out since the sample's configuration replaces it.
printf '; URL of the directory the web server serves the programs from (lay-out).\r\ncgiurl=http://127.0.0.1:%s/cgi-bin/\r\n' \
  "$port" >>"$inst/zemtadata/app"

# What the server only reads: not writable by it, whatever the modes of the
# checkout were. The configuration may hold passwords ("dbpwd"): it is not
# readable by other users.
chmod 0755 "$dir" "$inst" "${programs[@]}" "$dir/htdocs" "$dir/htdocs/zemtaroot" "$dir/log" "$dir/apache2" \
  "$dir/bin" "$dir/bin/zemtaadmin"
chmod -R u=rwX,go=rX "$inst/zemtaxml" "$inst/zemtalocal" "$inst/zemtapage" "$dir/htdocs/zemtaroot/css"
chmod 0750 "$inst/zemtadata"
chmod 0640 "$inst/zemtadata/app"
if $as_root; then
  chown root:root "$dir" "$inst" "${programs[@]}" "$dir/htdocs" "$dir/log" "$dir/apache2" \
    "$dir/bin" "$dir/bin/zemtaadmin"
  chown -R root:root "$inst/zemtaxml" "$inst/zemtalocal" "$inst/zemtapage" "$dir/htdocs/zemtaroot/css"
  chown root:"$server_group" "$inst/zemtadata" "$inst/zemtadata/app"
fi

# The server user must reach the program: a directory closed to it on the
# way (a checkout under /root) would make every request fail.
if $as_root; then
  if ! as_server test -x "$inst/zemtajsxml.exe"; then
    echo "lay-out: the server user $server_user cannot reach $inst (a directory on the way" >&2
    echo "lay-out: is closed to it, as below /root); lay the installation out elsewhere, e.g. below /srv" >&2
    exit 1
  fi
fi

# The directories the program writes. Root hands a directory over to the
# server user once (when it is new, or belonged to someone else); after that
# it never works inside it, where the server user could have put links.
give_to_server() {
  local d=$1
  if [ -L "$d" ] || { [ -e "$d" ] && [ ! -d "$d" ]; }; then
    echo "lay-out: $d is not a directory" >&2
    exit 1
  fi
  if [ ! -d "$d" ]; then
    mkdir -m 0750 "$d"
  fi
  if $as_root && [ "$(stat -c %U "$d")" != "$server_user" ]; then
    chown -R --no-dereference "$server_user:$server_group" "$d"
    chmod 0750 "$d"
  fi
}
give_to_server "$share"
give_to_server "$inst/zemtafile"
# The FastCGI workers' sockets: lighttpd makes them as the server user.
give_to_server "$dir/fcgi"
for sub in tmp session db; do
  as_server mkdir -p -m 0750 "$share/$sub"
done

# The server user must read its configuration and write its share (a tmp/
# left behind by root in an older share would refuse every upload).
if $as_root && ! as_server test -r "$inst/zemtadata/app" -a -w "$share/tmp" -a -x "$share/tmp"; then
  echo "lay-out: the server user $server_user cannot read $inst/zemtadata/app or write $share/tmp" >&2
  exit 1
fi

# The database files, made by the server user so that they belong to it
# (root never works inside the share). Files already there are kept.
if ! as_server "$dir/bin/zemtaadmin" create-db "$inst"; then
  echo "lay-out: the database files could not be made (see above)" >&2
  exit 1
fi

# The page at "/": the programs of the installation and how a browser user
# logs in, as the README says. Static, no script; the directory's name is
# escaped for HTML.
html_escape() {
  printf '%s' "$1" | sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/>/\&gt;/g' -e 's/"/\&quot;/g' -e "s/'/\&#39;/g"
}
page_dir=$(html_escape "$dir")
{
  cat <<'HTML'
<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>zemta: the programs of this installation</title>
</head>
<body>
<h1>The programs of this installation</h1>
<ul>
HTML
  for exe in "$inst"/*.exe; do
    [ -f "$exe" ] || continue
    name=$(html_escape "$(basename "$exe")")
    case $name in
      zemtajsxml.exe) what=': the XML definition service (<a href="/cgi-bin/zemtajsxml.exe?xml=menu.xml">menu.xml</a>)' ;;
      zemtalogin.exe) what=': the login page' ;;
      zemtamemo.exe) what=': the example program, the memos of the logged-in user' ;;
      *) what= ;;
    esac
    printf '<li><a href="/cgi-bin/%s">%s</a>%s</li>\n' "$name" "$name" "$what"
  done
  cat <<HTML
</ul>
<h2>Logging in</h2>
<p>A program with login answers only a logged-in user. Make a user with a
password on this machine (as root, or as the installation&#39;s owner; the
password is read from standard input, never from the command line):</p>
<pre>id=\$("$page_dir/bin/zemtaadmin" add-user --login demo "$page_dir/cgi-bin")
"$page_dir/bin/zemtaadmin" set-password "\$id" "$page_dir/cgi-bin"</pre>
<p>then <a href="/cgi-bin/zemtalogin.exe">log in</a> with the login id
<code>demo</code> and that password. The README of the source tree says more
(&#8220;Logging in&#8221;).</p>
</body>
</html>
HTML
} >"$dir/htdocs/index.html.new"
chmod 0644 "$dir/htdocs/index.html.new"
if $as_root; then
  chown root:root "$dir/htdocs/index.html.new"
fi
mv -f "$dir/htdocs/index.html.new" "$dir/htdocs/index.html"

# lighttpd opens its error log after it has become the server user.
touch "$dir/log/lighttpd-error.log"
chmod 0640 "$dir/log/lighttpd-error.log"
if $as_root; then
  chown --no-dereference "$server_user:$server_group" "$dir/log/lighttpd-error.log"
fi

max_body_bytes=$((max_body_kib * 1024))

# The programs' names as the servers run them.
names=()
for exe in "${programs[@]}"; do
  names+=("$(basename "$exe")")
done

# lighttpd. As root it switches to the server user after opening its port.
# Everything below /cgi-bin/ except the programs themselves is refused, so
# configuration, sessions and reports are never served as static files. As
# FastCGI it starts each program itself ("bin-path", as the server user) as
# a supervisor of FCGI_PROCS workers on one socket (ZEMTA_FCGI_WORKERS):
# the supervisor replaces a worker that ends (after its request count, say)
# while the others go on accepting, so no request meets a closed socket.
if [ "$mode" = fastcgi ]; then
  runner=mod_fastcgi
else
  runner=mod_cgi
fi
{
  echo "server.modules = ( \"mod_access\", \"mod_alias\", \"$runner\" )"
  echo 'server.bind = "127.0.0.1"'
  echo "server.port = $port"
  if $as_root; then
    echo "server.username = \"$server_user\""
    echo "server.groupname = \"$server_group\""
  fi
  cat <<EOF
# KiB; a larger request body is answered 413 before the program starts.
server.max-request-size = $max_body_kib
server.document-root = "$dir/htdocs"
server.errorlog = "$dir/log/lighttpd-error.log"
server.pid-file = "$dir/lighttpd.pid"
index-file.names = ( "index.html" )
mimetype.assign = (
  ".html" => "text/html; charset=utf-8",
  ".xml" => "text/xml",
  ".js" => "text/javascript",
  ".css" => "text/css",
  ".gif" => "image/gif",
  ".png" => "image/png",
)
alias.url = ( "/cgi-bin/" => "$inst/" )
\$HTTP["url"] =~ "^/cgi-bin/" {
  # A program is never sent as a file.
  static-file.exclude-extensions = ( ".exe" )
EOF
  if [ "$mode" = fastcgi ]; then
    echo '  fastcgi.server = ('
    for name in "${names[@]}"; do
      cat <<EOF
    "/cgi-bin/$name" => ( (
      "socket" => "$dir/fcgi/$name.sock",
      "bin-path" => "$inst/$name",
      "max-procs" => 1,
      "bin-environment" => ( "ZEMTA_FCGI_WORKERS" => "$fcgi_procs" ),
      "check-local" => "disable",
    ) ),
EOF
    done
    echo '  )'
  else
    echo '  cgi.assign = ( ".exe" => "" )'
  fi
  cat <<'EOF'
  $HTTP["url"] !~ "^/cgi-bin/[^/]+\.exe$" {
    url.access-deny = ( "" )
  }
}
EOF
} >"$dir/lighttpd.conf"

# Apache httpd: a self-contained instance (nothing of /etc/apache2 is read),
# prefork workers running the program through mod_cgi. Started by root it
# runs its workers, and so the program, as the server user.
modules=/usr/lib/apache2/modules
{
  cat <<EOF
ServerRoot "$dir"
DefaultRuntimeDir "$dir/apache2"
PidFile "$dir/apache2/httpd.pid"
ErrorLog "$dir/log/apache2-error.log"
LogLevel warn
Listen 127.0.0.1:$port
ServerName 127.0.0.1
EOF
  if $as_root; then
    echo "User $server_user"
    echo "Group $server_group"
  fi
  cat <<EOF
LoadModule mpm_prefork_module $modules/mod_mpm_prefork.so
LoadModule authz_core_module $modules/mod_authz_core.so
LoadModule alias_module $modules/mod_alias.so
LoadModule mime_module $modules/mod_mime.so
LoadModule dir_module $modules/mod_dir.so
EOF
  if [ "$mode" = fastcgi ]; then
    echo "LoadModule proxy_module $modules/mod_proxy.so"
    echo "LoadModule proxy_fcgi_module $modules/mod_proxy_fcgi.so"
  else
    echo "LoadModule cgi_module $modules/mod_cgi.so"
  fi
  cat <<EOF
StartServers 2
MinSpareServers 2
MaxSpareServers 8
MaxRequestWorkers 32
Timeout 60
# Bytes; a larger request body is answered 413.
LimitRequestBody $max_body_bytes
DocumentRoot "$dir/htdocs"
TypesConfig /dev/null
AddType "text/html; charset=utf-8" .html
AddType text/xml .xml
AddType text/javascript .js
AddType text/css .css
AddType image/gif .gif
AddType image/png .png
<Directory />
  Options None
  AllowOverride None
  Require all denied
</Directory>
<Directory "$dir/htdocs">
  Require all granted
  DirectoryIndex index.html
</Directory>
# Only the programs directly below /cgi-bin/ run; every other path below it
# maps into the installation, where everything is refused.
EOF
  if [ "$mode" = fastcgi ]; then
    # mod_proxy_fcgi passes a body on without LimitRequestBody: a body
    # declared larger is answered 413 here, before any program reads it (one
    # without a length gets no CONTENT_LENGTH, which the programs refuse).
    cat <<EOF
LoadModule rewrite_module $modules/mod_rewrite.so
RewriteEngine On
RewriteCond expr "%{HTTP:Content-Length} -gt $max_body_bytes"
RewriteRule ^/cgi-bin/ - [R=413,L]
EOF
    # Each program's workers on their own socket (fcgi-workers.sh). The
    # program finds its directory from SCRIPT_FILENAME, which
    # mod_proxy_fcgi would otherwise fill with the proxy's URL.
    for name in "${names[@]}"; do
      cat <<EOF
ProxyPassMatch "^/cgi-bin/(${name//./\\.})\$" "unix:$dir/apache2/fcgi-$name.sock|fcgi://${name%.exe}/"
<Location "/cgi-bin/$name">
  ProxyFCGISetEnvIf "true" SCRIPT_FILENAME "$inst/$name"
</Location>
EOF
    done
  else
    echo "ScriptAliasMatch \"^/cgi-bin/([^/]+\\.exe)\$\" \"$inst/\$1\""
  fi
  cat <<EOF
Alias "/cgi-bin/" "$inst/"
<LocationMatch "^/cgi-bin/[^/]+\\.exe\$">
  Require all granted
</LocationMatch>
EOF
} >"$dir/apache2.conf"

# The FastCGI workers for Apache httpd, which starts none itself: spawn-fcgi
# makes each program's socket (the server user's, for Apache's workers to
# connect to) and starts the program on it as the server user; with
# ZEMTA_FCGI_WORKERS the program supervises FCGI_PROCS workers and replaces
# any that ends (cmsappcgi/cmsappmain.h). What a request says on its error
# stream reaches Apache's error log; the supervisors' own lines go to
# DIR/log/fcgi-workers.log.
owner=
if $as_root; then
  owner="-u $server_user -g $server_group -U $server_user -G $server_group "
fi
{
  cat <<EOF
#!/bin/sh
# The FastCGI workers of $inst for Apache httpd (written by lay-out.sh):
#   fcgi-workers.sh start   starts each program's supervisor and its workers
#   fcgi-workers.sh stop    ends them
set -eu
case \${1:-} in
  start)
EOF
  for name in "${names[@]}"; do
    echo "    ZEMTA_FCGI_WORKERS=$fcgi_procs spawn-fcgi -s \"$dir/apache2/fcgi-$name.sock\" -M 0600 $owner-P \"$dir/apache2/fcgi-$name.pid\" -- \"$inst/$name\" >>\"$dir/log/fcgi-workers.log\" 2>&1"
  done
  cat <<'EOF'
    ;;
  stop)
EOF
  cat <<EOF
    for pidfile in "$dir"/apache2/fcgi-*.pid; do
EOF
  cat <<'EOF'
      [ -f "$pidfile" ] || continue
      kill "$(cat "$pidfile")" 2>/dev/null || true
      rm -f "$pidfile"
    done
    ;;
  *)
    echo "usage: $0 start|stop" >&2
    exit 2
    ;;
esac
EOF
} >"$dir/fcgi-workers.sh"
chmod 0755 "$dir/fcgi-workers.sh"
if $as_root; then
  chown root:root "$dir/fcgi-workers.sh"
fi
