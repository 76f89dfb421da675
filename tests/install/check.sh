#!/usr/bin/env bash
# The program as its users get it. Installed into a temporary prefix and run from a folder
# without data, it finds its own data pack and gives the golden frame log; without that pack it
# says where it looked; a current folder that holds the demo's files comes first. Then the
# Debian package: built by CPack, checked by Debian's own tools (lintian, desktop-file-validate,
# appstreamcli, mandoc), unpacked, its file list checked, and its program run the same way.
#   check.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
exec </dev/null  # no program run here reads the terminal the tests run in (a key ends the show)
build=$1
src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

# The program $1, run from an empty folder, gives every golden frame and leaves nothing there.
golden_run() {
  rm -rf "$work/empty" && mkdir "$work/empty"
  local code=0
  (cd "$work/empty" && "$1" --headless --keys 5 --frame-log "$work/log.tsv" > /dev/null) || code=$?
  [ "$code" = 0 ] || fail "$1 ended with exit code $code"
  # the golden log keeps the first line and every tenth frame (scripts/regen-golden)
  awk -F'\t' 'NR == 1 || ($1 - 1) % 10 == 0' "$work/log.tsv" | cmp - "$src/tests/golden/timeline.tsv" ||
    fail "$1: the frame log is not the golden one"
  [ -z "$(ls -A "$work/empty")" ] || fail "$1 left files in the current directory"
}

cmake --install "$build" --prefix "$work/prefix" > /dev/null
q71=$work/prefix/games/q71
golden_run "$q71"
version=$("$q71" --version)
grep -Eqx 'q71 [0-9]+\.[0-9]+\.[0-9]+( \(git .+\))?' <<< "${version%%$'\n'*}" || fail "--version: $version"

# Without its data pack: exit code 2 and one line naming where it looked.
mv "$work/prefix/share/games/q71" "$work/moved"
code=0
(cd "$work/empty" && "$q71" --headless --keys 5 > /dev/null 2> "$work/err.txt") || code=$?
[ "$code" = 2 ] || fail "no data pack: exit code $code"
[ "$(wc -l < "$work/err.txt")" = 1 ] && grep -qF "$work/prefix/share/games/q71;" "$work/err.txt" ||
  fail "no data pack: $(cat "$work/err.txt")"
# A current folder that holds the demo's files comes first, their names in any case: here the
# module alone, so the run ends at the first driver file it lacks.
mkdir "$work/own" && cp "$work/moved/dj2.gdm" "$work/own/DJ2.GDM"
code=0
(cd "$work/own" && "$q71" --headless --keys 5 > "$work/own.txt" 2>&1) || code=$?
[ "$code" = 0 ] && grep -q "MSE disk read failure" "$work/own.txt" ||
  fail "own files: exit code $code, $(tail -n 3 "$work/own.txt")"

cpack --config "$build/CPackConfig.cmake" -B "$work/dist" > "$work/cpack.txt" 2>&1 ||
  { cat "$work/cpack.txt"; fail cpack; }
deb=$(echo "$work"/dist/q71_*.deb)
# lintian says on standard error that it runs as root; every tag it finds is on standard output
lintian --fail-on error,warning "$deb" > "$work/lintian.txt" 2>&1 || { cat "$work/lintian.txt"; fail lintian; }
[ "$(dpkg-deb -f "$deb" Recommends)" = ffmpeg ] || fail "Recommends: $(dpkg-deb -f "$deb" Recommends)"
dpkg-deb -f "$deb" Depends | grep -q 'libsdl2' || fail "Depends: $(dpkg-deb -f "$deb" Depends)"
dpkg-deb -x "$deb" "$work/root"
(cd "$work/root" && find . -type f -o -type l | sort) | diff - "$src/tests/install/files.txt" ||
  fail "the package's files (tests/install/files.txt)"
desktop-file-validate "$work"/root/usr/share/applications/*.desktop || fail "desktop-file-validate"
appstreamcli validate-tree --no-net "$work/root" > "$work/appstream.txt" 2>&1 ||
  { cat "$work/appstream.txt"; fail "appstreamcli validate-tree"; }
# mandoc's rc is 0 up to STYLE, its lowest level; a line it cannot look up in an old database
# of manual pages (ffmpeg(1)) is said on standard error and counts for nothing
zcat "$work/root/usr/share/man/man6/q71.6.gz" | mandoc -Tlint -Wstyle || fail "mandoc -Tlint"
golden_run "$work/root/usr/games/q71"
echo "installed and packaged: the golden frames, the checkers content"
