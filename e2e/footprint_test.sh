#!/usr/bin/env bash
# What the built programs carry: each program is at most 5 MB (ICU's data
# cut to the items the programs read, not its 30 MB package), and the XML
# program, which opens no database, holds nothing of SQLite or of the
# database layer's connection. For the build as released, not for a
# sanitizer build.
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
fi
exit $failed
