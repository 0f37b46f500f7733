#!/usr/bin/env bash
# Builds the database files of an installation from the schema in
# cmsdb/schema/, with the sqlite3 command-line tool:
#
#   scripts/make-db.sh [--empty] DIR
#
#   DIR/zemtacom.db   the common file: columns.sql and zemtacom.sql, then
#                     the sample rows of zemtacom-sample.sql unless --empty
#   DIR/zemtapri.db   the template of the users' private files: columns.sql
#                     and zemtapri.sql, then the column metadata copied from
#                     DIR/zemtacom.db (zemtapri-columns.sql)
#
# DIR is the installation's database directory: the share directory + "db/"
# unless the configuration key "dbdirdata" names another. It is created when
# missing. A file that exists is never touched, so a second run changes
# nothing; each file is built under a temporary name in DIR and linked into
# place only when complete, so a failed or concurrent run leaves no partial
# database behind.
#
# Exit 0: both files are in place (made now or before); 1: a file could not
# be made, or one that exists is empty or not a file (left as it is); 2: usage.
set -euo pipefail
usage() {
  echo "usage: $0 [--empty] DIR" >&2
  exit 2
}
sample=1
if [ "${1:-}" = "--empty" ]; then
  sample=0
  shift
fi
[ $# -eq 1 ] || usage
case $1 in
  '' | -*) usage ;;
esac

top=$(cd "$(dirname "$0")/.." && pwd)
schema=$top/cmsdb/schema
fail() {
  echo "make-db: $*" >&2
  exit 1
}
command -v sqlite3 >/dev/null || fail "sqlite3 not found (scripts/install-deps.sh installs it)"
for f in columns.sql zemtacom.sql zemtacom-sample.sql zemtapri.sql zemtapri-columns.sql; do
  [ -r "$schema/$f" ] || fail "schema file missing: $schema/$f"
done
mkdir -p -- "$1" 2>/dev/null || fail "cannot create the database directory $1"
dir=$(cd -- "$1" && pwd)

tmp=
cleanup() {
  if [ -n "$tmp" ]; then rm -f -- "$tmp" "$tmp-journal"; fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# Files get the mode SQLite itself would give a new database (0666 less the
# umask); mktemp alone would leave them readable by their owner only.
mode=$(printf '%o' $((0666 & ~0$(umask))))

# An existing file is kept as it is; one of size 0 or a non-file is reported,
# because the connection takes an empty file for a missing database.
exists() {
  local path=$1
  if [ -e "$path" ] || [ -L "$path" ]; then
    [ -f "$path" ] || fail "$path exists but is not a file"
    [ -s "$path" ] || fail "$path exists but is empty; remove it and run again"
    echo "make-db: kept $path"
    return 0
  fi
  return 1
}

# Runs sqlite3 on a new temporary file with the SQL text on standard input and
# links the result to $1; the link fails rather than replace a file that
# another run put there meanwhile.
build() {
  local path=$1
  tmp=$(mktemp -- "$dir/.$(basename -- "$path").XXXXXX") || fail "cannot create a file in $dir"
  chmod "$mode" -- "$tmp"
  if ! sqlite3 -batch -bail -init /dev/null "$tmp" >/dev/null; then
    fail "building $path failed (see the sqlite3 message above)"
  fi
  if ! ln -- "$tmp" "$path" 2>/dev/null; then
    [ -e "$path" ] || fail "cannot create $path"
    echo "make-db: kept $path (made by another run meanwhile)"
  else
    echo "make-db: created $path"
  fi
  rm -f -- "$tmp"
  tmp=
}

common=$dir/zemtacom.db
if ! exists "$common"; then
  build "$common" < <(
    echo "BEGIN;"
    cat -- "$schema/columns.sql" "$schema/zemtacom.sql"
    if [ $sample -eq 1 ]; then cat -- "$schema/zemtacom-sample.sql"; fi
    echo "COMMIT;"
  )
fi

template=$dir/zemtapri.db
if ! exists "$template"; then
  # ATTACH is not allowed inside a transaction, so it comes first.
  build "$template" < <(
    printf "ATTACH DATABASE '%s' AS common;\n" "${common//\'/\'\'}"
    echo "BEGIN;"
    cat -- "$schema/columns.sql" "$schema/zemtapri.sql" "$schema/zemtapri-columns.sql"
    echo "COMMIT;"
    echo "DETACH DATABASE common;"
  )
fi
