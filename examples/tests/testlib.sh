# Shared by the end-to-end tests: a demo host of their own, and a check of
# one command's exit status and output. Needs VELNORY_BIN, the build's bin
# directory (the demo host's); JAVA_OPTS goes to the host's JVM. The velterm
# under test is VELNORY_VELTERM, a command in words ("wine-env.sh wine
# velterm.exe" for the Windows one), or else the build's own.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
top=$(cd "$here/../.." && pwd)
source "$top/scripts/demo_host.sh"
bin=${VELNORY_BIN:?VELNORY_BIN must name the bin directory of the build}
read -ra velterm <<<"${VELNORY_VELTERM:-$bin/velterm}"
# The Windows velterm: checks of what only POSIX has (invalid UTF-8 in an
# argument, /dev/full, signals) are left out for it.
windows=0
[[ ${velterm[-1]} == *.exe ]] && windows=1
work=$PWD/$(basename "$0" .sh)${1:+.$1}.work
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 2
failures=0
trap 'tmux_ kill-server >/dev/null 2>&1; demo_host_stop >/dev/null 2>&1' EXIT

# A stream must match an extended regular expression, or be empty for "".
matches() {
  if [ -z "$2" ]; then [ ! -s "$1" ]; else grep -Eq -- "$2" "$1"; fi
}

# check STATUS OUT-REGEX ERR-REGEX COMMAND [ARGS...]
#   Runs the command: its exit status must be STATUS, its standard output
#   must match OUT-REGEX and its standard error ERR-REGEX; a status other
#   than 0 must come with exactly one line on standard error.
check() {
  local want=$1 out_re=$2 err_re=$3 got ok=1
  shift 3
  timeout 60 "$@" >"$work/out" 2>"$work/err"
  got=$?
  # Under wine, a program whose own link to the wineserver broke ("wine
  # client error:") did not run as built, rarely and under load: once more.
  if [ "$windows" = 1 ] && grep -q '^wine client error:' "$work/err"; then
    echo "note: wine's link to its server broke; again: $*" | tee -a "$work/all.out"
    timeout 60 "$@" >"$work/out" 2>"$work/err"
    got=$?
  fi
  cat "$work/out" "$work/err" >>"$work/all.out"
  [ "$got" = "$want" ] || ok=0
  matches "$work/out" "$out_re" || ok=0
  matches "$work/err" "$err_re" || ok=0
  if [ "$want" != 0 ] && [ "$(wc -l <"$work/err")" != 1 ]; then ok=0; fi
  if [ $ok = 0 ]; then
    failures=$((failures + 1))
    echo "FAIL: $* -> status $got, want $want"
    sed 's/^/  stdout: /' "$work/out"
    sed 's/^/  stderr: /' "$work/err"
  fi
}

# Terminal programs as a person sees them: in tmux, on a server of this
# test's own. in_pane LINE runs the shell line LINE in a fresh 100 x 30 pane
# (the one pane of session t); wait_pane REGEX [SECONDS] waits until the pane
# shows REGEX (at most 20 s) and fails the test when it does not, with what
# the pane shows then. Both leave the pane's text in $work/pane.
panes=0
tmux_() { tmux -S "$work/tmux.$panes.sock" "$@"; }

# A server of its own each: a new one on the socket of one that is still
# ending would fail.
in_pane() {
  tmux_ kill-server >/dev/null 2>&1
  panes=$((panes + 1))
  tmux_ new-session -d -s t -x 100 -y 30 "$1"
}

wait_pane() {
  local i
  for ((i = 0; i < ${2:-20} * 10; i++)); do
    tmux_ capture-pane -p -t t >"$work/pane" 2>/dev/null
    grep -Eq -- "$1" "$work/pane" && return 0
    sleep 0.1
  done
  failures=$((failures + 1))
  echo "FAIL: the pane did not show '$1'; it shows:"
  sed 's/^/  pane: /' "$work/pane"
  return 1
}

# start_host [HOST OPTIONS...]: a demo host for this test, or the test fails.
start_host() {
  demo_host_start "$work/host" "$bin/velterm" "$bin/velnory-demo-host" "$@" || exit 1
  port=$DEMO_HOST_PORT
}

# start_vt_host [HOST OPTIONS...] -- PROGRAM [ARGS...]: a vt host for this test.
start_vt_host() {
  demo_host_start "$work/host" "$bin/velterm" "$bin/velnory-vt-host" "$@" || exit 1
  port=$DEMO_HOST_PORT
}

# finish: stops the host, which must stop by itself, checks that no JVM
# reported JNI faults, and ends the test with its verdict.
finish() {
  if ! demo_host_stop; then
    echo "FAIL: the host did not stop on SIGINT"
    failures=$((failures + 1))
  fi
  if ! grep -Eq "^velnory-(demo|vt)-host: stopped" "$work/host/host.out"; then
    echo "FAIL: the host did not report its stop"
    failures=$((failures + 1))
  fi
  # -Xcheck:jni (in JAVA_OPTS) reports JNI faults of the host's and of Java clients' JVMs.
  if grep -E "WARNING in native method|JNI local refs: [0-9]+, exceeds capacity|FATAL ERROR in native method" \
       "$work/host/host.out" "$work/all.out"; then
    echo "FAIL: a JVM reported JNI faults (above)"
    failures=$((failures + 1))
  fi
  if [ $failures != 0 ]; then
    echo "$failures check(s) failed; the host's output is in $work/host/host.out"
    exit 1
  fi
  echo "all checks passed"
  exit 0
}
