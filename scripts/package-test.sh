#!/usr/bin/env bash
# The installed package, proven by a program of its own making: examples/hello
# is built outside the tree against the package, laid out beside the
# package's programs and asked through lighttpd for its page.
#
#   scripts/package-test.sh BUILD_DIR          the package in a temporary prefix
#   scripts/package-test.sh --deb BUILD_DIR    the Debian packages, in /usr
#
# Without --deb: installs BUILD_DIR into a temporary prefix (cmake --install),
# compiles every installed header in one unit, builds hello with CMake's
# find_package and once more with plain g++ and pkg-config --static, and
# configures hello on the source tree (add_subdirectory) with GoogleTest
# hidden, which zemta must then not ask for.
# With --deb: makes the packages zemta and zemta-dev with cpack from
# BUILD_DIR, installs them with dpkg -i, builds hello against /usr in both
# ways, and removes them with dpkg -r: every file and directory they brought
# must be gone afterwards. It changes the machine's /usr, so it runs only as
# root and only when no zemta package is installed; CI runs it.
#
# Both then lay out an installation with the package's lay-out.sh and
# PROGRAMS, add a user with zemtaadmin (a display name that needs escaping),
# start a session, post two memos to zemtamemo.exe and check each hello's
# greeting and list of memos, and the message page without a session.
#
# Exit 0: passed; 1: failed; 77: skipped (lighttpd or curl missing; --deb:
# not root, no dpkg, or zemta installed already).
set -uo pipefail
export LC_ALL=C  # one sort order for the path lists compared below
deb=false
if [ "${1:-}" = --deb ]; then
  deb=true
  shift
fi
build=$(cd "${1:?build directory}" && pwd)
src=$(cd "$(dirname "$0")/.." && pwd)
daemon=$(command -v lighttpd || echo /usr/sbin/lighttpd)
if [ ! -x "$daemon" ] || ! command -v curl >/dev/null || ! command -v pkg-config >/dev/null; then
  echo "SKIP: lighttpd, curl or pkg-config not installed"
  exit 77
fi
packages=(zemta-dev zemta)
installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "ok installed"
}
if $deb; then
  if [ "$(id -u)" -ne 0 ] || ! command -v dpkg >/dev/null || ! command -v cpack >/dev/null; then
    echo "SKIP: the Debian packages are tried as root, with dpkg and cpack"
    exit 77
  fi
  for p in "${packages[@]}"; do
    if installed "$p"; then
      echo "SKIP: $p is installed already; this test installs and removes it"
      exit 77
    fi
  done
fi

# shellcheck source=serverutil.sh
. "$src/scripts/serverutil.sh"
server_work package
debs_installed=false
cleanup() {
  stop_server
  if $debs_installed; then
    dpkg -r "${packages[@]}" >/dev/null 2>&1
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# Runs a step quietly; its output is shown when it fails.
step() {
  local what=$1
  shift
  if ! "$@" >"$work/step.out" 2>&1; then
    fail "$what"
    tail -n 30 "$work/step.out"
    return 1
  fi
}

# The prefix the package is in, and how the builds below find it.
if $deb; then
  step "cpack made no packages" cpack -G DEB -B "$work/deb" --config "$build/CPackConfig.cmake" || exit 1
  debfiles=()
  for p in "${packages[@]}"; do
    f=$(ls "$work/deb/${p}_"*.deb 2>/dev/null | head -n 1)
    [ -n "$f" ] || { fail "no package $p in $(ls "$work/deb")"; exit 1; }
    debfiles+=("$f")
  done
  # What of the packages' paths is there before (/usr, /usr/bin, ...) must
  # stay; everything else must go with them.
  for f in "${debfiles[@]}"; do
    dpkg-deb -c "$f" | awk '{print $6}' | sed 's#^\.##; s#/$##' | grep -v '^$'
  done | sort -u >"$work/paths"
  while read -r path; do
    if [ -e "$path" ]; then echo "$path"; fi
  done <"$work/paths" >"$work/there-before"
  debs_installed=true
  step "dpkg -i refused the packages" dpkg -i "${debfiles[@]}" || exit 1
  prefix=/usr
  find_args=()
  pc_path=
  [ "$(command -v zemtaadmin)" = /usr/bin/zemtaadmin ] || fail "zemtaadmin is not on the PATH as /usr/bin/zemtaadmin"
  step "the installed zemtaadmin does not run" zemtaadmin --help
else
  prefix=$work/prefix
  step "cmake --install failed" cmake --install "$build" --prefix "$prefix" || exit 1
  find_args=(-DCMAKE_PREFIX_PATH="$prefix")
  pc_path=$prefix/lib/pkgconfig
fi

# Every installed header, in one unit: none needs a header that is not there.
{
  for h in "$prefix"/include/zemta/*/*.h; do
    echo "#include \"${h#"$prefix"/include/zemta/}\""
  done
} >"$work/headers.cc"
[ -s "$work/headers.cc" ] || fail "no headers below $prefix/include/zemta"
step "the installed headers do not compile" \
  g++ -std=c++17 -fsyntax-only -Wall -Wextra -Werror -I"$prefix/include/zemta" "$work/headers.cc"

# hello with find_package; the package found must be the one tried.
cxxflags="-Wall -Wextra -Werror"
step "hello: cmake against the package failed" \
  cmake -S "$src/examples/hello" -B "$work/hello-cmake" "${find_args[@]}" -DCMAKE_CXX_FLAGS="$cxxflags" &&
  step "hello: the build against the package failed" cmake --build "$work/hello-cmake"
found=$(sed -n 's/^zemta_DIR:PATH=//p' "$work/hello-cmake/CMakeCache.txt")
case $found in
  "$prefix"/*) ;;
  *) fail "find_package(zemta) found $found, not the package in $prefix" ;;
esac

# hello with plain g++ and pkg-config --static; the project's programs are
# static, and so is this one.
export PKG_CONFIG_PATH=$pc_path
[ "$(pkg-config --modversion zemta)" = 0.3.0 ] || fail "pkg-config: zemta is not version 0.3.0"
mkdir -p "$work/hello-pc"
# shellcheck disable=SC2046  # pkg-config's words are separate arguments
step "hello: g++ with pkg-config --static failed" \
  g++ -std=c++17 -O2 $cxxflags -static -ffunction-sections -fdata-sections -Wl,--gc-sections \
  "$src/examples/hello/hello.cc" -o "$work/hello-pc/hellopc.exe" $(pkg-config --static --cflags --libs zemta)
# Static, and small: the package's ICU data is only what the framework
# reads, not ICU's whole 30 MB.
max_bytes=$((5 * 1024 * 1024))
for exe in "$work/hello-cmake/hello.exe" "$work/hello-pc/hellopc.exe"; do
  [ -f "$exe" ] || continue
  file "$exe" | grep -q "statically linked" || fail "$exe is not linked statically"
  size=$(stat -c %s "$exe")
  [ "$size" -le "$max_bytes" ] || fail "$exe is $size bytes, more than 5 MB"
done

# The source tree used from another project: no tests, no GoogleTest.
if ! $deb; then
  step "hello on the source tree (add_subdirectory) did not configure without GoogleTest" \
    cmake -S "$src/examples/hello" -B "$work/hello-subdir" -DZEMTA_SOURCE_DIR="$src" \
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
  if [ -f "$work/hello-subdir/Makefile" ]; then
    tests=$(cmake --build "$work/hello-subdir" --target help | grep -cE '_test|_bench')
    [ "$tests" -eq 0 ] || fail "zemta as a subdirectory has $tests test or benchmark targets"
    grep -q '^ZEMTA_TESTS:BOOL=OFF' "$work/hello-subdir/CMakeCache.txt" || fail "ZEMTA_TESTS is not off below another project"
  fi
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi

# An installation from the package, both hellos beside its programs.
run=$work/run
inst=$run/cgi-bin
lay_out() {
  PROGRAMS="$work/hello-cmake/hello.exe $work/hello-pc/hellopc.exe" \
    step "lay-out with PROGRAMS failed" "$prefix/share/zemta/lay-out.sh" "$run" "$1"
}
start_lighttpd() {
  exec "$daemon" -D -f "$run/lighttpd.conf"
}
if ! serve_on_free_port lay_out start_lighttpd; then
  fail "lighttpd did not start, or the lay-out failed"
  cat "$work/server.out" "$run/log/lighttpd-error.log" 2>/dev/null
  exit 1
fi
for exe in hello.exe hellopc.exe; do
  [ "$(stat -c '%U:%G %a' "$inst/$exe")" = "$(stat -c '%U:%G %a' "$inst/zemtajsxml.exe")" ] ||
    fail "$exe is laid out as $(stat -c '%U:%G %a' "$inst/$exe")"
done

# A user whose name needs escaping, a session, two memos.
admin=$run/bin/zemtaadmin
user=$("$admin" add-user --name 'Hanako <Yamada> & Co' --login hanako "$inst") || fail "add-user failed"
token=$("$admin" start-session "$user" "$inst" | head -n 1) || fail "start-session failed"
base=http://127.0.0.1:$port/cgi-bin
for title in 'first <memo> & co' 'second memo'; do
  code=$(curl -s -o /dev/null -w '%{http_code}' -b "zemtasid=$token" \
    -F pg=add -F "title=$title" -F text=x "$base/zemtamemo.exe")
  [ "$code" = 302 ] || fail "zemtamemo.exe did not take the memo '$title' (HTTP $code)"
done

for exe in hello.exe hellopc.exe; do
  page=$(curl -s -b "zemtasid=$token" "$base/$exe")
  grep -qF '<h1 id="greeting">Hello, Hanako &#60;Yamada&#62; &#38; Co</h1>' <<<"$page" ||
    fail "$exe: no greeting of the session's user: $page"
  memos=$(grep -F '<li>' <<<"$page" | tr '\n' '|')
  [ "$memos" = '<li>second memo</li>|<li>first &#60;memo&#62; &#38; co</li>|' ] ||
    fail "$exe: the memos are not the user's, newest first: $memos"
  grep -qF '<p id="count">2 memos</p>' <<<"$page" || fail "$exe: no count of 2 memos"
  page=$(curl -s -H 'Cookie: lang=en' "$base/$exe")
  grep -qF 'ID="msg">You&nbsp;are&nbsp;not&nbsp;logged&nbsp;in' <<<"$page" || fail "$exe: without a session no message page: $page"
done
stop_server

if $deb; then
  # dpkg -L names the root "/." and parts the packages with empty lines.
  dpkg -L "${packages[@]}" | grep -v -e '^/\.$' -e '^$' | sort -u >"$work/listed"
  comm -13 "$work/paths" "$work/listed" >"$work/unlisted"
  [ -s "$work/unlisted" ] && fail "dpkg -L lists paths the packages did not hold: $(head -n 5 "$work/unlisted")"
  step "dpkg -r failed" dpkg -r "${packages[@]}" && debs_installed=false
  for p in "${packages[@]}"; do
    installed "$p" && fail "$p is still installed"
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q config-files && fail "$p left configuration files"
  done
  while read -r path; do
    if [ -e "$path" ] && ! grep -qxF "$path" "$work/there-before"; then
      fail "left behind: $path"
    fi
  done <"$work/listed"
fi

if [ "$failures" -ne 0 ]; then
  echo "--- lighttpd error log"
  tail -n 20 "$run/log/lighttpd-error.log" 2>/dev/null
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
