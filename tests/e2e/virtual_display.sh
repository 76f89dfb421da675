# Sourced by the window tests' scripts. virtual_display NAME OUT SCREEN (SCREEN as 1280x1024x24)
# starts a virtual display of its own and exports DISPLAY for the demo; `xvfb` is the server's
# process, stopped at the end by signal ${XVFB_STOP:-TERM}. Window runs go side by side, each on
# its own display. Each wait is a bound on failure, not a pace: a new machine's first display, or
# a machine whose cores are all busy, may take many seconds.
virtual_display() {
  # Xvfb picks a free display number and says which: runs at the same time never share one. It
  # never resets: a server resets when its last client leaves (a probe), and a demo connecting
  # during the reset loses its display before its window is made.
  : >"$2/display"
  Xvfb -displayfd 3 -screen 0 "$3" -nolisten tcp -noreset 3>"$2/display" >"$2/xvfb.log" 2>&1 &
  xvfb=$!
  trap 'kill -'"${XVFB_STOP:-TERM}"' "$xvfb" 2>/dev/null || true' EXIT INT TERM
  i=0
  # The number is read once its line is whole (a part of "12" would name another test's display).
  until [ "$(wc -l <"$2/display")" -ge 1 ] && grep -q '^[0-9][0-9]*$' "$2/display"; do
    i=$((i + 1))
    [ $i -lt 600 ] || { echo "$1: the virtual display did not start" >&2; exit 2; }
    sleep 0.1
  done
  export DISPLAY=":$(tr -dc 0-9 <"$2/display")" SDL_AUDIODRIVER=dummy
  # The display and message-bus libraries under SDL keep allocations to the end of the process
  # (a lost display's are never freed); a sanitizer build checks leaks in every other run.
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
}
