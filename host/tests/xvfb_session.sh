# Shared by the desktop tests: a private Xvfb display and a private session bus.
# Source it, then:
#   start_xvfb FIRST LAST LOG   sets `display` (":N", the first free number in FIRST..LAST)
#                               and `xvfb_pid`, and waits until the display answers
#   write_bus_config FILE       a session bus that activates no services (portals, the
#                               accessibility bus), which would outlive the test
#   wait_for_window LOG         sets `wid` to the visible window titled "Tavimor", waiting up
#                               to 30 s; prints LOG (the host's output) when none appears
#   expect_shown_and_focused WID
#                               the window is mapped (again) and holds the keyboard focus
#   remove_work_dir DIR         removes the test's folder once the web view's helper
#                               processes, which end a moment after the host, stop writing

start_xvfb() {
  local first=$1 last=$2 log=$3 n
  display=""
  for n in $(seq "$first" "$last"); do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=":$n"; break; fi
  done
  [ -n "$display" ] || { echo "no free X display number"; return 1; }
  Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >"$log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do DISPLAY=$display xdpyinfo >/dev/null 2>&1 && return 0; sleep 0.1; done
  echo "Xvfb did not start"; cat "$log"; return 1
}

write_bus_config() {
  cat >"$1" <<'BUS'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
BUS
}

remove_work_dir() {
  local _
  for _ in $(seq 50); do rm -rf "$1" 2>/dev/null && return 0; sleep 0.1; done
  echo "could not remove $1"
}

wait_for_window() {
  local _
  wid=""
  for _ in $(seq 300); do
    wid=$(xdotool search --onlyvisible --name '^Tavimor$' 2>/dev/null | head -n1 || true)
    [ -n "$wid" ] && return 0
    sleep 0.1
  done
  echo "the window did not appear"; cat "$1" 2>/dev/null; return 1
}

expect_shown_and_focused() {
  local _ focused=""
  for _ in $(seq 50); do xwininfo -id "$1" | grep -q 'Map State: IsViewable' && break; sleep 0.1; done
  xwininfo -id "$1" | grep -q 'Map State: IsViewable' || { echo "the window was not shown again"; return 1; }
  for _ in $(seq 50); do
    focused=$(xdotool getwindowfocus -f 2>/dev/null || true)
    [ "$focused" = "$1" ] && return 0
    sleep 0.1
  done
  echo "the window has no focus ($focused)"; return 1
}
