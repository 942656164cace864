#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The Debian packages that each job needs, and their installation with apt-get.
#
#   scripts/packages.sh install GROUP...   installs what is missing of those groups
#   scripts/packages.sh list GROUP...      prints the packages of those groups
#
# Groups:
#   build    compilers, CMake, the libraries the programs link (PAPPL for the printer application,
#            uchardet, the charset detector, poppler's private headers for quarndel-pdf) and the
#            unit-test framework
#   run      what the programs use at run time (the spooler client, the viewer's fonts, poppler's
#            tools for the printer application's PDF jobs, which the viewer's tests use too, and
#            Pygments, the lexer of --highlight)
#   test     what every test needs beyond those, so that none skips (quickstart.sh installs it):
#            a CUPS scheduler, ipptool and its conformance suites, a headless browser for the web
#            interface, the system's charmaps, strace to make a read fail, bash-completion to
#            complete the command line as bash does, and the tools that make quarndel-pdf's
#            fixture documents and read them back (enscript and Ghostscript, CUPS' texttopdf,
#            groff's gropdf, reportlab with PIL, pdfminer)
#   fuzz     clang and its libFuzzer runtime
#   bench    Google Benchmark, valgrind, GNU time, and enscript to compare with (optional)
#   package  Debian's package checker
#
# Packages marked optional below are tried on their own: a job goes on without them.
set -eu

group_packages() {
  case "$1" in
    build) echo "build-essential cmake g++ pkg-config python3 groff-base man-db libgtest-dev libgmock-dev
                 libcairo2-dev libfontconfig-dev libpappl-dev libjpeg-dev libpng-dev libuchardet-dev
                 libpoppler-private-dev" ;;
    run) echo "cups-client fonts-dejavu-core fonts-go poppler-utils python3-pygments" ;;
    test) echo "cups cups-bsd cups-ipp-utils chromium locales strace bash-completion
                enscript ghostscript cups-filters groff python3-reportlab python3-pil python3-pdfminer" ;;
    fuzz) echo "clang libclang-rt-14-dev" ;;
    bench) echo "libbenchmark-dev valgrind time" ;;
    package) echo "lintian" ;;
    *) echo "scripts/packages.sh: unknown group $1" >&2; exit 2 ;;
  esac
}

optional_packages() {
  case "$1" in
    bench) echo "enscript" ;;
    *) ;;
  esac
}

missing_of() {
  for package in "$@"; do
    dpkg -s "$package" >/dev/null 2>&1 || echo "$package"
  done
}

apt_install() {
  if [ "$(id -u)" = 0 ]; then sudo=""; else sudo="sudo"; fi
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "$@"
}

[ $# -ge 2 ] || { sed -n '2,25p' "$0" | sed 's/^# \{0,1\}//'; exit 2; }
action=$1
shift

required=""
optional=""
for group in "$@"; do
  required="$required $(group_packages "$group")"
  optional="$optional $(optional_packages "$group")"
done

case "$action" in
  list) echo $required $optional ;;
  install)
    # shellcheck disable=SC2086 # the lists are split on purpose
    missing=$(missing_of $required)
    if [ -n "$missing" ]; then
      # shellcheck disable=SC2086
      apt_install $missing
    fi
    # shellcheck disable=SC2086
    missing=$(missing_of $optional)
    if [ -n "$missing" ]; then
      # shellcheck disable=SC2086
      apt_install $missing || echo "scripts/packages.sh: left out (optional):" $missing >&2
    fi
    ;;
  *) echo "scripts/packages.sh: unknown action $action" >&2; exit 2 ;;
esac
