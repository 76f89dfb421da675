#!/bin/sh
# The X server goes away under a window run: starts Xvfb, runs the demo in a window, kills the
# server (SIGKILL) once WAIT says so, and prints the demo's exit code ("exit N").
#
#   tests/e2e/display_lost.sh DEMO OUT_DIR WAIT DEMO_OPTIONS...
#
# WAIT: "writing" (an output's temporary file is under OUT_DIR; a second later) or "menu" (the
# sound-card menu is on standard output). Every wait is a bound on failure, not a pace.
set -eu
demo=$1
out=$2
wait=$3
shift 3
mkdir -p "$out"
# One window run at a time on this machine, as tests/e2e/xvfb_run.sh has it.
exec 9>"${TMPDIR:-/tmp}/q71-window-run.lock"
flock -w 900 9 || { echo "display_lost: another window run held the lock for 15 minutes" >&2; exit 2; }
: >"$out/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$out/display" >"$out/xvfb.log" 2>&1 9>&- &
xvfb=$!
trap 'kill -9 "$xvfb" 2>/dev/null || true' EXIT INT TERM
i=0
until [ "$(wc -l <"$out/display")" -ge 1 ] && grep -q '^[0-9][0-9]*$' "$out/display"; do
  i=$((i + 1))
  [ $i -lt 600 ] || { echo "display_lost: the virtual display did not start" >&2; exit 2; }
  sleep 0.1
done
export DISPLAY=":$(tr -dc 0-9 <"$out/display")" SDL_AUDIODRIVER=dummy
# The display libraries keep allocations to the end of the process, and a lost display's are
# never freed.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
: >"$out/stdout.txt"
"$demo" "$@" </dev/null >"$out/stdout.txt" 2>"$out/stderr.txt" 9>&- &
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
