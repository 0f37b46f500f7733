#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the sample
# installation need. Does nothing when all of them are present.
# The web servers are only run as instances of their own (scripts/lay-out.sh
# writes their configurations); the system services the packages bring are
# kept from starting while they are installed. Chromium, its WebDriver and
# Debian's Selenium (for /usr/bin/python3) drive the browser tests of e2e/;
# the CJK font lets their screenshots show Japanese. Python 3 (its standard
# library only) runs the example program's end-to-end test. dpkg-dev gives
# cpack dpkg-shlibdeps for the Debian packages; file tells the package test
# that a program is static. ICU's tools (icu-devtools) package the part of
# ICU's data the static programs carry. ld.lld (lld) links the static programs
# in the start-up order of cmake/zemta-startup.order (tools/startup_order.py,
# which is run by hand, also needs valgrind). libcurl (OpenSSL flavour) lets the
# login program check passwords at an IMAP server; its tests run Dovecot
# (dovecot-imapd, as instances of their own: its service is kept from
# starting like apache2's) with a certificate openssl makes. libsodium (its
# static archive) gives the framework its hashes and the login passwords'
# Argon2id. PHP-FPM with
# SQLite runs the PHP peer of the FastCGI benchmark (bench/php/), which its
# check proves; its service is kept from starting like the web servers'.
# doxygen builds the API reference.
set -euo pipefail
packages=(
  g++ cmake make pkg-config dpkg-dev file lld
  libsqlite3-dev libicu-dev icu-devtools libcurl4-openssl-dev libsodium-dev libfcgi-dev spawn-fcgi
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  lighttpd apache2 curl wrk python3 procps dovecot-imapd openssl
  chromium chromium-driver python3-selenium fonts-noto-cjk
  php-fpm php-sqlite3
  doxygen
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "installing: ${missing[*]}" >&2
if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: run as root to install ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
# Debian starts a newly installed service unless policy-rc.d says no: an
# apache2 on port 80 or a dovecot on 143 and 993 (as root) is not wanted on
# a build machine.
policy=/usr/sbin/policy-rc.d
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' >"$policy"
  chmod 0755 "$policy"
  trap 'rm -f "$policy"' EXIT
fi
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
