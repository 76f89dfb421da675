#!/bin/sh
# The connection to the X server breaks at a chosen point of a window run: starts Xvfb, runs the
# demo in a window under strace, whose N-th recvmsg (libxcb reads the connection with it, and
# nothing else of the program calls it) fails as if the server were gone (ECONNRESET), and
# prints "exit N" (the demo's code) once the demo has ended.
#
#   tests/e2e/display_cut.sh DEMO OUT_DIR N DEMO_OPTIONS...
#
# N=0 breaks nothing: the run goes to its menu, is stopped there and the script prints
# "part P menu M", the recvmsg calls made before its first temporary file and before the menu.
# (Both counts move a little from run to run: the server's replies come in more or fewer reads.)
# Every wait is a bound on failure, not a pace.
set -eu
exec </dev/null  # nothing started here reads the terminal the tests run in
demo=$1
out=$2
n=$3
shift 3
mkdir -p "$out"
. "$(dirname "$0")/virtual_display.sh"
virtual_display display_cut "$out" 1024x768x24
if [ "$n" = 0 ]; then
  : >"$out/stdout.txt"
  strace -f -qq -s 64 -o "$out/trace.txt" -e trace=recvmsg,openat,write "$demo" "$@" \
    >"$out/stdout.txt" 2>"$out/stderr.txt" &
  pid=$!
  i=0
  until grep -q 'Pro Audio Spectrum' "$out/stdout.txt"; do
    i=$((i + 1))
    kill -0 "$pid" 2>/dev/null || { echo "display_cut: the demo ended first" >&2; exit 2; }
    [ $i -lt 1200 ] || { kill -9 "$pid"; echo "display_cut: the run never got there" >&2; exit 2; }
    sleep 0.05
  done
  # The demo, strace's child, ends as on a signal (strace keeps a signal sent to itself).
  kill -TERM $(cat /proc/"$pid"/task/*/children)
  wait "$pid" || true
  awk '/recvmsg\(/ { n++ } /openat\(.*\.part"/ && !p { p = n } /write\(1, .*Pro Audio/ && !m { m = n }
       END { print "part " p + 0 " menu " m + 0 }' "$out/trace.txt"
  exit 0
fi
code=0
timeout -s KILL 60 strace -f -qq -o /dev/null -e trace=recvmsg -e inject=recvmsg:error=ECONNRESET:when="$n" \
  "$demo" "$@" >"$out/stdout.txt" 2>"$out/stderr.txt" || code=$?
echo "exit $code"
