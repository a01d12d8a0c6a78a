# An X server of a test's own (sourced).  start_display sets XPID and
# DISPLAYNUM, end_display takes the server and what it leaves away; the
# test defines fail().
XPID=""
DISPLAYNUM=""

start_display() {
  # A display far from those people and other tests use; a number another
  # server takes meanwhile makes this one fail, and the next is tried.
  local n
  for n in $(seq "${1:-300}" "${2:-420}"); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    Xvfb ":$n" -nolisten tcp -screen 0 1024x768x24 >/dev/null 2>&1 &
    XPID=$!
    for _ in $(seq 100); do
      # The lock names the server that holds the display: ours, not one
      # that another test (in this tree or another) started at once.
      if [ "$(tr -d ' \n' 2>/dev/null <"/tmp/.X$n-lock")" = "$XPID" ] && [ -e "/tmp/.X11-unix/X$n" ] &&
        DISPLAY=":$n" xdotool getdisplaygeometry >/dev/null 2>&1; then
        DISPLAYNUM=$n
        return 0
      fi
      kill -0 "$XPID" 2>/dev/null || break
      sleep 0.1
    done
    if kill -9 "$XPID" 2>/dev/null; then
      wait "$XPID" 2>/dev/null
      rm -f "/tmp/.X$n-lock" "/tmp/.X11-unix/X$n"
    fi
  done
  XPID=""
  fail "no Xvfb could be started"
}

# A server killed outright leaves its lock and socket behind: they go with it.
end_display() {
  kill -9 "$XPID" 2>/dev/null
  wait "$XPID" 2>/dev/null
  XPID=""
  rm -f "/tmp/.X$DISPLAYNUM-lock" "/tmp/.X11-unix/X$DISPLAYNUM"
}
