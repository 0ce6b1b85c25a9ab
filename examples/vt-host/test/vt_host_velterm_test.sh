# velnory-vt-host through velterm, on real programs: a shell's commands and
# exit codes, typing at the cursor, keys, waits that answer on a change,
# canInput on a quiet, a busy and a deaf program, wide characters, a
# 132-column shape, a flood, a program that ends, a bad program name, and
# no process of the program left after the host's SIGTERM or SIGKILL.
source "$(dirname "$0")/../../tests/testlib.sh"
v() { "$bin/velterm" --port "$port" "$@"; }

# vt NAME [HOST OPTIONS...] -- PROGRAM...: a vt host of its own in $work/NAME
# (the one stopped by demo_host_stop); its port in $port.
vt() {
  local name=$1
  shift
  demo_host_start "$work/$name" "$bin/velterm" "$bin/velnory-vt-host" "$@" || exit 1
  port=$DEMO_HOST_PORT
  V=("$bin/velterm" --port "$port")
}

# ps and pgrep without a sanitizer build's preloaded runtime, under which they hang.
ps_() { env -u LD_PRELOAD ps "$@"; }
program_session() { ps_ -o sid= -p "$(env -u LD_PRELOAD pgrep -P "$DEMO_HOST_PID" -x bash)" | tr -d ' '; }

# live_in_session SID: the processes of that session that have not ended.
live_in_session() { ps_ -o stat= -s "$1" 2>/dev/null | grep -vc '^Z'; }

# gone SID: within 5 s no process of the session runs.
gone() {
  local i
  for ((i = 0; i < 50; i++)); do
    [ "$(live_in_session "$1")" = 0 ] && return 0
    sleep 0.1
  done
  ps_ -o pid,stat,comm -s "$1"
  return 1
}

fail() {
  failures=$((failures + 1))
  echo "FAIL: $*"
}

# --- a shell ---------------------------------------------------------------
vt bash -- bash --norc --noprofile
check 0 '' '' "${V[@]}" wait-input --timeout 10000
check 0 '' '' "${V[@]}" timeout 5000
check 0 '' '' "${V[@]}" keys 'echo $((6 * 7))[enter]'
check 0 '' '' "${V[@]}" wait --regex '^42 *$'
check 0 '' '' "${V[@]}" keys 'false; echo "status $?"[enter]'
check 0 '' '' "${V[@]}" check-text 'status 1'
check 0 '' '' "${V[@]}" keys '(exit 7); echo "status $?"[enter]'
check 0 '' '' "${V[@]}" check-text 'status 7'
# Typing at the cursor only: elsewhere it is refused and nothing is sent.
check 0 '' '' "${V[@]}" wait-input
read -r row col < <(v cursor)
check 1 '' 'false' "${V[@]}" input $((row - 1)) 1 'echo wrong'
check 0 '' '' "${V[@]}" input "$row" "$col" 'echo right'
check 0 '' '' "${V[@]}" keys '[enter]'
check 0 '' '' "${V[@]}" check-text 'right'
check 1 '' 'false' "${V[@]}" check-text-in 1 1 24 80 'wrong'
# Unknown keys: false, nothing sent.
check 1 '' 'false' "${V[@]}" keys '[bogus]x'
check 1 '' 'false' "${V[@]}" keys '[f99]'
# VT keys reach the program as it wants them: readline's history and editing.
check 0 '' '' "${V[@]}" keys 'echo one[enter]'
check 0 '' '' "${V[@]}" wait-input
check 0 '' '' "${V[@]}" keys '[up][home][right][right][right][right][right]X[end]Y[enter]'
check 0 '' '' "${V[@]}" check-text 'echo XoneY'
check 0 '' '' "${V[@]}" keys 'echo abc[backspace][ctrl-a]#[enter]'
check 0 '' '' "${V[@]}" check-text '#echo ab'
check 0 '' '' "${V[@]}" keys 'sleep 30[enter]'
check 0 '' '' "${V[@]}" wait-input
check 0 '' '' "${V[@]}" keys '[ctrl-c]echo after[tab][enter]'
check 0 '' '' "${V[@]}" check-text 'after'
# A check waits for its text and answers when it comes, not at the time-out.
check 0 '' '' "${V[@]}" keys 'sleep 0.5; echo late[enter]'
start=$(date +%s%N)
check 0 '' '' "${V[@]}" check-text 'late'
took=$((($(date +%s%N) - start) / 1000000))
[ "$took" -lt 4500 ] || fail "check-text answered after $took ms, not when the text came"
check 0 '' '' "${V[@]}" timeout 300
check 1 '' 'false' "${V[@]}" check-text 'never shown'
check 0 '' '' "${V[@]}" timeout 5000
# Wide characters: one unit each, the text found whole.
check 0 '' '' "${V[@]}" keys 'echo 日本語のテキスト end[enter]'
check 0 '' '' "${V[@]}" check-text '日本語のテキスト end'
check 0 '' '' "${V[@]}" wait --regex '^日本語のテキスト end *$'
# The host's SIGTERM: the shell and what it runs end with it.
check 0 '' '' "${V[@]}" keys 'sleep 1000 | cat[enter]'
sid=$(program_session)
[ "$(live_in_session "$sid")" -ge 3 ] || fail "the session of bash, sleep and cat: $(live_in_session "$sid") live"
demo_host_stop || fail "the host did not stop on SIGINT"
gone "$sid" || fail "processes of the program outlived the host's stop"

# --- the host's SIGKILL: the pty's hang-up ends the program -------------------
vt killed -- bash --norc --noprofile
check 0 '' '' "${V[@]}" keys 'sleep 1000 | cat[enter]'
check 0 '' '' "${V[@]}" wait-input
sid=$(program_session)
kill -KILL "$DEMO_HOST_PID"
wait "$DEMO_HOST_PID" 2>/dev/null
DEMO_HOST_PID=
gone "$sid" || fail "processes of the program outlived the host's SIGKILL"

# --- a program that ignores SIGHUP is killed on the host's stop ---------------
vt deaf-to-hangup -- sh -c "trap '' HUP; exec sleep 1000"
sid=$(ps_ -o sid= -p "$(env -u LD_PRELOAD pgrep -P "$DEMO_HOST_PID" -x sleep)" | tr -d ' ')
[ -n "$sid" ] || fail "no sleep under the host"
demo_host_stop || fail "the host did not stop on SIGINT"
[ -z "$sid" ] || gone "$sid" || fail "a program that ignores SIGHUP outlived the host's stop"

# --- canInput on a deaf, a busy and a fast program -----------------------------
vt deaf -- sleep 1000
check 0 '' '' "${V[@]}" wait-input --timeout 10000
check 0 '' '' "${V[@]}" keys 'typed ahead[enter]'
check 3 '' '.' "${V[@]}" wait-input --timeout 500
demo_host_stop
# A slow reader: the second line waits unread while the first is worked on.
vt busy -- bash --norc --noprofile -c 'while read -r line; do sleep 1; echo "got $line"; done'
check 0 '' '' "${V[@]}" wait-input --timeout 10000
check 0 '' '' "${V[@]}" keys 'one[enter]two[enter]'
check 1 '' 'false' "${V[@]}" can-input
check 0 '' '' "${V[@]}" wait-input --timeout 10000
check 0 '' '' "${V[@]}" check-text-in 1 1 24 80 'got one'
check 0 '' '' "${V[@]}" check-text 'got two'
demo_host_stop
vt flood -- yes flood
check 0 '' '' "${V[@]}" wait flood
# Answers keep coming while the screen never settles.
for _ in 1 2 3; do
  check 0 '^[0-9]+ [0-9]+$' '' "$bin/velterm" --port "$port" --reply-timeout 5000 cursor
  check 0 'flood' '' "$bin/velterm" --port "$port" --reply-timeout 5000 text 1 1 24 80
done
# Output never quiet: no input wanted.
check 1 '' 'false' "${V[@]}" can-input
demo_host_stop

# --- 132 columns ---------------------------------------------------------------
vt wide --rows 40 --cols 132 -- bash --norc --noprofile
check 0 '' '' "${V[@]}" keys 'echo "$(tput cols)x$(tput lines)"[enter]'
check 0 '' '' "${V[@]}" check-text '132x40'
check 0 "^$(printf ' %.0s' {1..132})\$" '' "${V[@]}" text 40 1 40 132
demo_host_stop

# --- a program that ends; reset-term starts it again ---------------------------
vt ends --linger 60000 -- bash --norc --noprofile -c 'echo "run $$"; read -r line; echo "bye $line"; exit 3'
check 0 '' '' "${V[@]}" wait-input --timeout 10000
first=$(v text 1 1 1 20)
check 0 '' '' "${V[@]}" keys 'now[enter]'
check 0 '' '' "${V[@]}" check-text 'bye now'
for ((i = 0; i < 100; i++)); do grep -q 'ended (status 3)' "$work/ends/host.out" && break; sleep 0.1; done
grep -q 'ended (status 3)' "$work/ends/host.out" || fail "the host did not say the program ended with status 3"
check 0 '' '' "${V[@]}" check-text 'bye now'
check 1 '' 'false' "${V[@]}" keys 'x'
check 1 '' 'false' "${V[@]}" can-input
check 0 '' '' "${V[@]}" reset-term
check 0 '' '' "${V[@]}" wait run
[ "$(v text 1 1 1 20)" != "$first" ] || fail "reset-term did not start the program again: $first"
check 1 '' 'false' "${V[@]}" check-text-in 2 1 24 80 'bye'
demo_host_stop

# --- the host ends once the ended program's screen has been left alone ---------
vt lingers --linger 300 -- true
for ((i = 0; i < 100; i++)); do kill -0 "$DEMO_HOST_PID" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$DEMO_HOST_PID" 2>/dev/null; then fail "the host outlived its program and the linger time"; fi
grep -q '^velnory-vt-host: stopped' "$work/lingers/host.out" || fail "the host did not report its stop after the linger"
DEMO_HOST_PID=

# --- a bad program name, bad usage ---------------------------------------------
check 1 '' '^velnory-vt-host: cannot start no-such-program-here: no such program in PATH$' \
  "$bin/velnory-vt-host" --port 0 -- no-such-program-here
printf 'not a program\n' >"$work/plain" && chmod 644 "$work/plain"
check 1 '' "^velnory-vt-host: cannot start $work/plain: not an executable file\$" \
  "$bin/velnory-vt-host" --port 0 -- "$work/plain"
timeout 60 "$bin/velnory-vt-host" --port 0 >"$work/out" 2>"$work/err"
[ $? = 2 ] && grep -q '^velnory-vt-host: no PROGRAM to run$' "$work/err" || fail "no program: $(cat "$work/err")"
check 0 '^usage: velnory-vt-host ' '' "$bin/velnory-vt-host" --help

# -Xcheck:jni (in JAVA_OPTS) reports JNI faults of the hosts' JVMs.
if grep -E "WARNING in native method|JNI local refs: [0-9]+, exceeds capacity|FATAL ERROR in native method" \
     "$work"/*/host.out; then
  fail "a host's JVM reported JNI faults (above)"
fi
if [ $failures != 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
