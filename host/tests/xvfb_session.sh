# Shared by the desktop tests: a private Xvfb display and a private session bus.
# Source it, then:
#   start_xvfb FIRST LAST LOG   sets `display` (":N", the first free number in FIRST..LAST)
#                               and `xvfb_pid`, and waits until the display answers
#   write_bus_config FILE       a session bus that activates no services (portals, the
#                               accessibility bus), which would outlive the test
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
