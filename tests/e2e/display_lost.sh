#!/bin/sh
# The X server goes away under a window run: starts Xvfb, runs the demo in a window, kills the
# server (SIGKILL) once WAIT says so, and prints the demo's exit code ("exit N").
#
#   tests/e2e/display_lost.sh DEMO OUT_DIR WAIT DEMO_OPTIONS...
#
# WAIT: "writing" (an output's temporary file is under OUT_DIR; a second later) or "menu" (the
# sound-card menu is on standard output). Every wait is a bound on failure, not a pace.
set -eu
exec </dev/null  # nothing started here reads the terminal the tests run in
demo=$1
out=$2
wait=$3
shift 3
mkdir -p "$out"
. "$(dirname "$0")/virtual_display.sh"
XVFB_STOP=KILL virtual_display display_lost "$out" 1024x768x24
: >"$out/stdout.txt"
"$demo" "$@" </dev/null >"$out/stdout.txt" 2>"$out/stderr.txt" &
pid=$!
i=0
until { [ "$wait" = writing ] && [ -n "$(find "$out" -name '*.part' | head -1)" ]; } ||
      { [ "$wait" = menu ] && grep -q 'Pro Audio Spectrum' "$out/stdout.txt"; }; do
  i=$((i + 1))
  kill -0 "$pid" 2>/dev/null || { echo "display_lost: the demo ended first" >&2; break; }
  [ $i -lt 1200 ] || { echo "display_lost: the run never got there" >&2; break; }
  sleep 0.05
done
[ "$wait" = writing ] && sleep 1
kill -9 "$xvfb"
i=0
while kill -0 "$pid" 2>/dev/null; do
  i=$((i + 1))
  [ $i -lt 600 ] || { kill -9 "$pid"; echo "display_lost: the demo did not end" >&2; break; }
  sleep 0.1
done
code=0
wait "$pid" || code=$?
echo "exit $code"
