#!/usr/bin/env bash
# What the built programs carry: each program is at most 5 MB (ICU's data
# cut to the items the programs read, not its 30 MB package), the XML
# program, which opens no database, holds nothing of SQLite or of the
# database layer's connection; its request's code lies at the start of its
# code, as linked in the start-up order (cmake/zemta-startup.order, by
# ld.lld); only the login program links libcurl (its IMAP backend). For the build as released, not for a sanitizer build.
#
#   footprint_test.sh BINARY_DIR
#
# Exit 0 passed, 1 failed.
set -uo pipefail
bin=${1:?binary dir}
limit=5000000
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

# The path of a built program, with or without the ".exe" the servers run.
built() {
  if [ -f "$bin/$1.exe" ]; then echo "$bin/$1.exe"; else echo "$bin/$1"; fi
}

for p in zemtajsxml/zemtajsxml examples/memo/zemtamemo zemtalogin/zemtalogin admin/zemtaadmin e2e/zemtascreentest; do
  path=$(built "$p")
  if [ ! -f "$path" ]; then
    fail "$p not built"
    continue
  fi
  size=$(stat -c %s "$path")
  if [ "$size" -gt "$limit" ]; then
    fail "$p is $size bytes, more than $limit"
  else
    echo "$p: $size bytes"
  fi
done

# Defined or wanted from a shared library: either would mean it is linked.
xml=$(built zemtajsxml/zemtajsxml)
if [ -f "$xml" ]; then
  found=$(nm "$xml" | grep -E ' (sqlite3_[a-z_]+|_ZN11CMSdbSqlite[A-Za-z0-9_]*)$' | head -3)
  [ -z "$found" ] || fail "zemtajsxml links the database: $found"

  # A request starts in the C library, runs the run sequence and sends the
  # file through the template engine: all within the first 256 KB of code
  # (without the order they are spread over its whole megabyte).
  text=$(readelf -SW "$xml" | sed 's/^ *\[ *[0-9]*\] //' | awk '$1 == ".text" {print $3}')
  for sym in __libc_start_main main _ZN6CMSApp3RunEiPPc _Z18OutputTemplateFilePKcPKS0_PK13TemplateValuePKiiiiS7_; do
    at=$(nm "$xml" | awk -v s="$sym" '$3 == s {print $1; exit}')
    if [ -z "$text" ] || [ -z "$at" ]; then
      fail "zemtajsxml: no .text or no $sym"
    elif [ $((0x$at - 0x$text)) -ge 262144 ]; then
      fail "zemtajsxml: $sym lies $((0x$at - 0x$text)) bytes into the code: not linked in the start-up order (is ld.lld installed? Debian: lld)"
    fi
  done
fi
# libcurl and what it drags in (TLS, Kerberos, ...) stay out of the programs
# that never reach a mail server.
for p in zemtajsxml/zemtajsxml examples/memo/zemtamemo; do
  path=$(built "$p")
  [ -f "$path" ] || continue
  found=$(nm "$path" | grep -E ' (curl_[a-z_]+|Curl_[A-Za-z_]+)(@.*)?$' | head -3)
  [ -z "$found" ] || fail "$p links libcurl: $found"
done
exit $failed
