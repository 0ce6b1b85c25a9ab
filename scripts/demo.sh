#!/usr/bin/env bash
# The first thing to run: installs what is missing, builds everything, starts
# the demo host, drives it with the C, Java and Python examples and a velterm
# script (traced, with its trace page build/demo/trace.html), shows the final
# screen, waits and finds with velterm, writes the screen as a page
# (build/demo/screen.html) and stops the host. Exit status 0
# only when every step worked. The host's output is in build/demo/host/host.out.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=$top/build

if [ "${1:-}" != --steps ]; then
  "$top/scripts/setup.sh" build
  echo "== building into $build"
  configure_and_build "$build"
  # The rest runs where this computer's own address is on loopback.
  isolated "$0" --steps
  exit
fi

source "$top/scripts/demo_host.sh"
work=$build/demo
bin=$build/bin
rm -rf "$work" && mkdir -p "$work"
cd "$work"   # the clients' logs (velnoryc.log) land here

finished=0
on_exit() {
  local status=$?
  demo_host_stop >/dev/null 2>&1 || true
  if [ $finished = 0 ]; then
    echo
    echo "demo: FAILED (status $status). The host's last lines ($work/host/host.out):"
    tail -15 "$work/host/host.out" 2>/dev/null || true
  fi
}
trap on_exit EXIT

step() {  # step TITLE COMMAND...
  echo
  echo "== $1"
  shift
  "$@"
}

started=$SECONDS
step "starting the demo host (user demo, password demo)" \
  demo_host_start "$work/host" "$bin/velterm" "$bin/velnory-demo-host"
port=$DEMO_HOST_PORT
grep -m1 "serving on" "$work/host/host.out" || true

step "the C example: examples/c/lookup.c" "$bin/lookup-c" --port "$port" 100001
step "the Java example: examples/java/velnory/example/Lookup.java" "$bin/lookup-java" --port "$port" 100002
step "the Java example with Terminal: examples/java/velnory/example/LookupTerminal.java" \
  "$bin/lookup-terminal-java" --port "$port" 100003
step "the Python example: examples/python/lookup.py" \
  "$bin/lookup-py" --port "$port" 100005
step "a velterm script, traced: examples/velterm/lookup.vt" \
  "$bin/velterm" --port "$port" --trace "$work/lookup.trace.jsonl" run "$top/examples/velterm/lookup.vt"
step "the script's trace as a page (velterm trace html)" \
  "$bin/velterm" trace html "$work/lookup.trace.jsonl" --output "$work/trace.html"
echo "written: $work/trace.html"
step "the final screen (velterm screen)" "$bin/velterm" --port "$port" screen
step "back to the menu, waiting for it (velterm keys, velterm wait)" \
  "$bin/velterm" --port "$port" run - <<'VT'
keys [pf3]
wait --timeout 5000 "Main Menu"
VT
step "where \"Customer\" stands on the menu (velterm find)" "$bin/velterm" --port "$port" find "Customer"
step "the screen as a page for a browser (velterm screen --format html)" \
  "$bin/velterm" --port "$port" screen --format html --output "$work/screen.html"
echo "written: $work/screen.html"

step "stopping the demo host" demo_host_stop
grep -q "velnory-demo-host: stopped" "$work/host/host.out"
echo "stopped"
finished=1

cat <<EOT

demo: every step worked ($((SECONDS - started)) s after the build).

Drive it yourself: start the host in one terminal and watch its screen,
  $bin/velnory-demo-host --show
and type commands in another (velterm --help lists them):
  $bin/velterm screen
  $bin/velterm input 6 53 demo
  $bin/velterm keys "[tab]demo[enter]"
  $bin/velterm run $top/examples/velterm/lookup.vt
  $bin/velterm wait "Main Menu"
  $bin/velterm watch
Open $work/screen.html in a browser to see the last screen, and
$work/trace.html to step through every call and screen of the script.
EOT
