# velterm record through tmux against a demo host: a person's session (sign
# on with a password, a lookup, sign off) recorded in each format, the live
# view and the terminal restored, no password in any file written, each
# recording replayed by the tool it is for; then the other ways out.
# Argument: DELAY or DELAY-FORMAT: the host's delay for an answer in ms
# (default 300) and the one format to record (default all three, and the
# ways out too).
source "$(dirname "$0")/testlib.sh"
delay=${1:-300}
formats=" vt pytest junit "
[[ $delay == *-* ]] && formats=" ${delay#*-} " delay=${delay%%-*}
wanted() { [[ $formats == *" $1 "* ]]; }
password='Tiger-7q[x'  # a '[' too: the host's key syntax doubles it
start_host --password "$password" --delay "$delay"
v=("${velterm[@]}" --port "$port")
python=${VELNORY_PYTHON:-/usr/bin/python3}
export VELNORY_LIBRARY PYTHONPATH="$top/python" PYTHONDONTWRITEBYTECODE=1

fail() {
  failures=$((failures + 1))
  echo "FAIL: $*"
}

# wait_file FILE: until the session has written it (at most 20 s).
wait_file() {
  local i
  for ((i = 0; i < 200; i++)); do [ -s "$1" ] && return 0; sleep 0.1; done
  fail "$1 was not written"
  return 1
}

# start_record NAME ARGS...: velterm record ARGS in a fresh tmux pane, the
# terminal's settings saved before and after; its process id in NAME.pid,
# its status in NAME.status.
start_record() {
  local name=$1
  shift
  "${v[@]}" reset-term >/dev/null  # each from the sign-on screen, fields empty
  rm -f "$work/$name".*
  {
    echo "cd $(printf %q "$work")"
    echo "stty -g >$name.stty-before; echo BEFORE-RECORD"
    # In the foreground, where the terminal is its standard input.
    echo "bash -c 'echo \$\$ >$name.pid; exec \"\$@\"' bash $(printf '%q ' "${v[@]}") record $(printf '%q ' "$@") 2>$name.err"
    echo "echo \$? >$name.status"
    echo "stty -g >$name.stty-after; sleep 600"
  } >"$work/$name.sh"
  in_pane "bash $work/$name.sh"
  wait_pane 'Ctrl-\] ends'
}

# The terminal as it was: the same settings and the alternate screen left.
check_restored() {
  local name=$1
  wait_file "$work/$name.stty-after" || return
  cmp -s "$work/$name.stty-before" "$work/$name.stty-after" || fail "$name: the terminal's settings were not restored"
  [ "$(tmux_ display-message -p -t t '#{alternate_on}')" = 0 ] || fail "$name: still on the alternate screen"
  tmux_ capture-pane -p -t t | grep -q BEFORE-RECORD || fail "$name: the screen before the session is not back"
}

# wait_shown REGEX: until the session shows REGEX (at most 20 s). Wine's
# console draws its own picture of what the Windows velterm writes, which
# loses parts of a redrawn screen in tmux: there the session's trace says
# what it showed, its latest screen.
wait_shown() {
  [ $windows = 1 ] || { wait_pane "$1"; return; }
  local i
  for ((i = 0; i < 200; i++)); do
    grep -F '"event":"screen"' "$session_trace" 2>/dev/null | tail -n 1 | grep -Eq -- "$1" && return 0
    sleep 0.1
  done
  fail "the session did not show '$1'"
  return 1
}

# The session: sign on, look up 100003, back, sign off; then Ctrl-].
drive() {
  tmux_ send-keys -t t -l demo
  tmux_ send-keys -t t Tab
  tmux_ send-keys -t t -l "$password"
  tmux_ send-keys -t t Enter
  wait_shown 'Main Menu' || return
  # Ctrl-C is no way out: the status line says how to end.
  tmux_ send-keys -t t C-c
  # The customer's number typed on while the host still answers the menu:
  # the recorder holds it until the lookup screen is there.
  tmux_ send-keys -t t 1 Enter
  tmux_ send-keys -t t -l 100003
  tmux_ send-keys -t t Enter
  wait_shown 'Customer 100003 found' || return
  tmux_ send-keys -t t F3
  wait_shown 'Main Menu' || return
  tmux_ send-keys -t t 2 Enter
  wait_shown 'Signed off' || return
  tmux_ send-keys -t t C-]
}

# record FORMAT FILE: the session recorded into FILE.
record() {
  local format=$1 file=$2
  session_trace=$work/${file%.*}.trace.jsonl
  start_record "$format" --format "$format" --output "$file" || return 1
  # The live view: the host's screen with its cursor, and the status line.
  grep -q 'Sign On' "$work/pane" || fail "$format: the live view does not show the host's screen"
  grep -q "recording to $file" "$work/pane" || fail "$format: the status line does not name the output"
  drive
  check_restored "$format"
  [ "$(cat "$work/$format.status")" = 0 ] || { fail "$format: record ended with $(cat "$work/$format.status")"; cat "$work/$format.err"; }
  wait_file "$work/$file" || return 1
  [ -s "$work/${file%.*}.trace.jsonl" ] && [ -s "$work/${file%.*}.trace.html" ] ||
    fail "$format: no trace and its page beside $file"
  if grep -rlF -- "$password" "$work/$file" "$work/${file%.*}".trace.* 2>/dev/null; then
    fail "$format: the password is in a file written (above)"
  fi
  grep -q VELNORY_SECRET_1 "$work/$file" || fail "$format: the password's variable is not named"
}

export VELNORY_SECRET_1=$password

if wanted vt; then
record vt recording.vt
# Fields by their labels and screens by their titles, from the models written beside it.
grep -Eq '^fill "User=demo" "Password=@env:VELNORY_SECRET_1"$' recording.vt || fail "vt: the sign-on is not a fill by labels"
grep -Eq '^on --timeout 10000 "Main Menu"$' recording.vt || fail "vt: no wait for the menu by its model"
grep -Eq '^fill "Customer number=100003"$' recording.vt || fail "vt: the customer number is not filled by its label"
grep -Eq '^wait "Customer 100003 found\."$' recording.vt || fail "vt: no wait for the lookup's answer"
grep -Eq '^input ' recording.vt && fail "vt: a field by row and column where a label was found"
for model in sign-on main-menu customer-lookup; do
  [ -s "screens/$model.json" ] || fail "vt: no screen model screens/$model.json"
done
grep -q '"secret": true' screens/sign-on.json || fail "vt: the password's field is not secret in its model"
mkdir -p replay-trace
check 0 '' '' env VELNORY_TRACE="$work/replay-trace" "${v[@]}" --screens screens run -q recording.vt
grep -rlF -- "$password" replay-trace && fail "vt: the replay's trace has the password (above)"
check 2 '' 'VELNORY_SECRET_1 is not set' env -u VELNORY_SECRET_1 "${v[@]}" --screens screens run -q recording.vt
fi

if wanted pytest; then
record pytest test_recording.py
grep -q 'terminal.fill(User="demo", Password=os.environ\["VELNORY_SECRET_1"\])' test_recording.py &&
  grep -q 'expect(terminal).to_be_on("Main Menu")' test_recording.py &&
  grep -q 'terminal.fill({"Customer number": "100003"})' test_recording.py ||
  { fail "pytest: not by labels and screen names:"; cat test_recording.py; }
grep -q 'terminal.type(' test_recording.py && fail "pytest: a field by row and column where a label was found"
# Replayed with the models beside it (the plugin's default screens folder).
pytest_args=(-p velnory.pytest_plugin -p no:cacheprovider -q -o "velnory_demo_host_args=--password $password --delay $delay")
check 0 'passed' '' "$python" -m pytest "${pytest_args[@]}" test_recording.py
# Without its secret the recorded test says what to set, not a KeyError.
env -u VELNORY_SECRET_1 "$python" -m pytest "${pytest_args[@]}" test_recording.py >no-secret.out 2>&1
[ $? = 1 ] && grep -q '^VELNORY_SECRET_1 is not set: the recording typed it as a secret; set it to replay$' no-secret.out &&
  ! grep -q KeyError no-secret.out || { fail "pytest: a missing secret:"; cat no-secret.out; }
fi

if ! wanted junit; then
  :
elif [ -n "${VELNORY_JARS:-}" ]; then
  record junit RecordingTest.java
  mkdir -p classes
  check 0 '' '' "$JAVAC" -Xlint:all -Werror -encoding UTF-8 -d classes \
    -cp "$VELNORY_JARS:$VELNORY_JUNIT_CONSOLE" RecordingTest.java
  check 0 '1 tests successful' '' "$JAVA" -Djava.library.path="$VELNORY_LIBRARY_DIR" \
    -Dvelnory.demoHostArgs="--password $password --delay $delay" -Dvelnory.screenModels="$work/screens" \
    -jar "$VELNORY_JUNIT_CONSOLE" \
    --disable-banner --disable-ansi-colors --fail-if-no-tests --class-path "classes:$VELNORY_JARS" \
    --select-class RecordingTest
else
  echo "note: no Java in this build; the JUnit recording was not replayed"
fi

if [ $windows = 1 ]; then
  # The Windows ways out that tmux can give (Ctrl-Break and a closed
  # console it cannot): no console, and a lost host.
  check 2 '' '^velterm: record: standard input is not a terminal' "${v[@]}" record </dev/null
  start_record lost --output lost.vt
  demo_host_stop >/dev/null 2>&1
  check_restored lost
  [ "$(cat lost.status)" = 2 ] && grep -q 'lost the host' lost.err || fail "lost host: $(cat lost.status) $(cat lost.err)"
  tmux_ kill-server >/dev/null 2>&1
  [ $failures = 0 ] && echo "all checks passed"
  exit $((failures != 0))
fi

if [ "$formats" = " vt pytest junit " ]; then
  # The other ways out: each restores the terminal and writes what was done.
  for way in SIGTERM SIGHUP; do
    start_record "$way" --output "$way.vt" || continue
    tmux_ send-keys -t t -l demo
    sleep 0.5
    kill -"${way#SIG}" "$(cat "$way.pid")"
    check_restored "$way"
    [ "$(cat "$way.status")" = 2 ] || fail "$way: status $(cat "$way.status"), not 2"
    grep -q "signal" "$way.err" || fail "$way: no line says why it ended"
    [ -f "$way.vt" ] || fail "$way: nothing written"
  done
  check 2 '' '^velterm: record: standard input is not a terminal' "${v[@]}" record </dev/null
  printf 'f1 [pf1]\nbogus x\n' >bad.keys
  check 2 '' "^velterm: record: bad.keys:2: unknown key 'bogus'" "${v[@]}" record --keys bad.keys </dev/null
  check 2 '' "^velterm: record: --output x-y.java: a JUnit class's file is named after the class" \
    "${v[@]}" record --format junit --output x-y.java </dev/null
  # A keys file's name goes to the host, and the key still makes it answer:
  # typing, F5 as Clear, which brings nothing new to wait for.
  printf '# the demo host, Clear on F5\nf5 [clear]\n' >f5.keys
  if start_record keys --keys f5.keys --output keys.vt; then
    tmux_ send-keys -t t -l demo
    tmux_ send-keys -t t F5
    sleep 1
    tmux_ send-keys -t t C-]
    wait_file keys.vt
    grep -Eq '^fill "User=demo"$' keys.vt && grep -Eq '^keys "\[clear\]"$' keys.vt && grep -qx 'wait-input' keys.vt ||
      { fail "--keys: F5 did not go as [clear] with a wait:"; cat keys.vt; }
    check 0 '' '' "${v[@]}" --screens screens run -q keys.vt
  fi
  check 2 '' "^velterm: record: --format is vt, pytest or junit, not 'x'" "${v[@]}" record --format x
  # A recording that cannot be written when it ends (a link planted at its
  # name meanwhile; a full disk the same) is printed, not lost, and the
  # link's target is left alone.
  if start_record unwritable --output unwritable.vt; then
    tmux_ send-keys -t t -l demo
    sleep 1
    echo "the victim's" >victim.txt
    rm -f unwritable.vt && ln -s victim.txt unwritable.vt
    tmux_ send-keys -t t C-]
    wait_file unwritable.status
    [ "$(cat unwritable.status)" = 2 ] || fail "unwritable: status $(cat unwritable.status), not 2"
    grep -q 'cannot write unwritable.vt: too many levels of symbolic links; the recording is printed above' \
      unwritable.err || fail "unwritable: $(cat unwritable.err)"
    wait_pane '^fill "User=demo"$' || fail "unwritable: the recording was not printed"
    [ "$(cat victim.txt)" = "the victim's" ] || fail "unwritable: written through the link"
  fi
  # A lost host ends the session too.
  start_record lost --output lost.vt
  demo_host_stop >/dev/null 2>&1
  check_restored lost
  [ "$(cat lost.status)" = 2 ] && grep -q 'lost the host' lost.err || fail "lost host: $(cat lost.status) $(cat lost.err)"
  tmux_ kill-server >/dev/null 2>&1
  [ $failures = 0 ] && echo "all checks passed"
  exit $((failures != 0))
fi
finish
