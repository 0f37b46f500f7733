#!/usr/bin/env bash
# Lays out a runnable installation in DIR and writes a lighttpd configuration
# for it:
#
#   scripts/lay-out.sh DIR PORT [PROGRAM]
#
#   DIR/cgi-bin/        the installation: a copy of sample/ with the program
#                       beside it as "zemtajsxml.exe" (the name the browser
#                       client asks for); zemtadata/share/tmp/ for uploads
#                       and error reports
#   DIR/htdocs/         document root; the client's files go to zemtaroot/
#   DIR/log/            lighttpd's error log (it also receives CGI stderr)
#   DIR/lighttpd.conf   127.0.0.1:PORT, the program under /cgi-bin/ as CGI
#
# PROGRAM defaults to the build's build/zemtajsxml/zemtajsxml. The share
# directory (sessions, reports) survives a second lay-out into the same DIR.
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 DIR PORT [PROGRAM]" >&2
  exit 2
fi
top=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
dir=$(cd "$1" && pwd)
port=$2
program=${3:-$top/build/zemtajsxml/zemtajsxml}
case $port in
  ''|*[!0-9]*) echo "lay-out: port must be a number: $port" >&2; exit 2 ;;
esac
if [ ! -x "$program" ]; then
  echo "lay-out: program not built: $program" >&2
  exit 1
fi
case $dir in
  *'"'*|*'\'*) echo "lay-out: directory name must not hold quotes or backslashes: $dir" >&2; exit 2 ;;
esac

inst="$dir/cgi-bin"
mkdir -p "$inst" "$dir/htdocs/zemtaroot" "$dir/log"
# Definition and language files are replaced; the share directory is kept.
rm -rf "$inst/zemtaxml" "$inst/zemtalocal"
cp -R "$top/sample/." "$inst/"
cp "$program" "$inst/zemtajsxml.exe.new"
chmod 0755 "$inst/zemtajsxml.exe.new"
mv -f "$inst/zemtajsxml.exe.new" "$inst/zemtajsxml.exe"
mkdir -p "$inst/zemtadata/share/tmp"
chmod u+rwx "$inst/zemtadata/share" "$inst/zemtadata/share/tmp"

# No server.username: the server (and so the program) runs as whoever starts
# it. Everything below /cgi-bin/ except the program itself is refused, so
# configuration, sessions and reports are never served as static files.
cat > "$dir/lighttpd.conf" <<EOF
server.modules = ( "mod_access", "mod_alias", "mod_cgi" )
server.bind = "127.0.0.1"
server.port = $port
server.document-root = "$dir/htdocs"
server.errorlog = "$dir/log/error.log"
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
  cgi.assign = ( ".exe" => "" )
  \$HTTP["url"] !~ "^/cgi-bin/[^/]+\\.exe\$" {
    url.access-deny = ( "" )
  }
}
EOF
