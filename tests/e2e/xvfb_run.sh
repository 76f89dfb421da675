#!/bin/sh
# A window run on a virtual display: starts Xvfb, runs the demo in its window with SDL's dummy
# audio driver, answers the sound-card menu with a key sent to the window, takes screenshots of
# the display while it plays and of the closing text, and checks that the run ends by itself with exit code 0.
#
#   tests/e2e/xvfb_run.sh DEMO DATA_DIR OUT_DIR [SHOT_SECONDS...]
#
# DEMO_ARGS adds options to the demo's command line (for example "--key-at 3" for a short run).
# MENU_KEY is the key sent for the menu (default 5; "none" when --keys answers it).
# PAUSE_AT=S PAUSE_FOR=T: S seconds after the menu, Pause is pressed; the window's title then goes
# to paused-title.txt and a screenshot to paused.png; T seconds later F9 ends the pause.
# END_AT=S: S seconds after the menu (and after the screenshots), a space is typed into the window,
# which ends the show: a time counted from the menu, so a slow start cannot move it before the menu.
# Needs: xvfb, xauth, xdotool, x11-apps (xwd), ffmpeg (xwd to PNG).
set -eu
# Nothing started here (the display, xdotool, ffmpeg, the demo) reads the terminal the tests run in.
exec </dev/null

demo=$1
data=$2
out=$3
shift 3
[ $# -gt 0 ] || set -- 3 20 60

mkdir -p "$out"
. "$(dirname "$0")/virtual_display.sh"
virtual_display xvfb_run "$out" 1280x1024x24
i=0
until xdpyinfo >/dev/null 2>&1 || xdotool getmouselocation >/dev/null 2>&1; do
  i=$((i + 1))
  [ $i -lt 600 ] || { echo "xvfb_run: the virtual display did not start" >&2; exit 2; }
  sleep 0.1
done

# A screenshot of the whole display as PNG.
shot() {
  xwd -root -silent -out "$out/display.xwd" && ffmpeg -v error -y -i "$out/display.xwd" "$1"
  rm -f "$out/display.xwd"
}

# shellcheck disable=SC2086
"$demo" --data "$data" ${DEMO_ARGS:-} </dev/null >"$out/stdout.txt" 2>"$out/stderr.txt" &
pid=$!

# The window (the demo's own, by its process), then the menu's answer (5: Sound Blaster 16) typed into it.
i=0
until wid=$(xdotool search --all --pid "$pid" --name "Velkor-Tandemics Q71" 2>/dev/null | head -n 1) &&
  [ -n "$wid" ]; do
  i=$((i + 1))
  kill -0 "$xvfb" 2>/dev/null || { echo "xvfb_run: the virtual display ended" >&2; kill "$pid"; exit 2; }
  kill -0 "$pid" 2>/dev/null || { echo "xvfb_run: the demo ended before its window appeared" >&2; exit 2; }
  if [ $i -ge 600 ]; then
    echo "xvfb_run: no window appeared within a minute; the windows on $DISPLAY:" >&2
    for w in $(xdotool search --name '' 2>/dev/null); do
      echo "  $w '$(xdotool getwindowname "$w" 2>/dev/null)' pid $(xdotool getwindowpid "$w" 2>/dev/null)" >&2
    done
    kill "$pid"
    exit 2
  fi
  sleep 0.1
done
sleep 1
shot "$out/menu.png"
[ "${MENU_KEY:-5}" = none ] || xdotool key --window "$wid" "${MENU_KEY:-5}"
start=$(date +%s)

if [ -n "${PAUSE_AT:-}" ]; then
  while [ $(($(date +%s) - start)) -lt "$PAUSE_AT" ]; do sleep 0.1; done
  kill -0 "$pid" 2>/dev/null || { echo "xvfb_run: the show ended before the pause" >&2; exit 2; }
  xdotool key --window "$wid" Pause
  sleep 1
  xdotool getwindowname "$wid" >"$out/paused-title.txt"
  shot "$out/paused.png"
  sleep "${PAUSE_FOR:-3}"
  xdotool key --window "$wid" F9
  sleep 0.5
  xdotool getwindowname "$wid" >"$out/resumed-title.txt"
fi

for at in "$@"; do
  while [ $(($(date +%s) - start)) -lt "$at" ]; do sleep 0.2; done
  kill -0 "$pid" 2>/dev/null || break
  shot "$out/shot-$at.png"
done

if [ -n "${END_AT:-}" ]; then
  while [ $(($(date +%s) - start)) -lt "$END_AT" ]; do sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && xdotool key --window "$wid" space
fi

# The closing text, shown in the window for a moment before it goes.
while kill -0 "$pid" 2>/dev/null && ! grep -q "we multiply" "$out/stdout.txt"; do sleep 0.2; done
kill -0 "$pid" 2>/dev/null && sleep 0.5 && shot "$out/closing.png"

code=0
wait "$pid" || code=$?
echo "xvfb_run: exit code $code after $(($(date +%s) - start)) s"
exit "$code"
