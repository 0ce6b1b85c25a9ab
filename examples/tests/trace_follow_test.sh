#!/bin/bash
# velterm trace follow in a terminal (tmux), as a person watches a script
# that holds the host: the view shows the screens and calls of a trace that
# another process writes, ends at its closing line, and ends on Ctrl-C.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/testlib.sh"
start_host

socket="$work/tmux.sock"
tmux_() { tmux -S "$socket" "$@"; }
trap 'tmux_ kill-server >/dev/null 2>&1; demo_host_stop >/dev/null 2>&1' EXIT

# await_pane PANE REGEX WHAT: the pane shows REGEX within 15 s, or the check fails.
await_pane() {
  local i
  local dead
  for ((i = 0; i < 150; i++)); do
    dead=$(tmux_ display-message -p -t "$1" '#{pane_dead}' 2>/dev/null)
    tmux_ capture-pane -p -S - -t "$1" >"$work/pane.txt" 2>/dev/null  # with what scrolled off
    grep -Eq -- "$2" "$work/pane.txt" && return 0
    [ "$dead" = 1 ] && break  # that capture was the last
    sleep 0.1
  done
  echo "FAIL: $3: the pane did not show /$2/; it showed:"
  grep -v '^ *$' "$work/pane.txt" | tail -n 20 | sed 's/^/  | /'
  failures=$((failures + 1))
  return 1
}

trace="$work/run.jsonl"
tmux_ -f /dev/null new-session -d -s follow -x 120 -y 50
tmux_ set-option -t follow remain-on-exit on
# The pane says how follow ended.
follow() { tmux_ respawn-pane -k -t follow "$(printf '%q ' "${velterm[@]}")trace follow --interval 100 $1; echo \"follow ended: \$?\""; }
follow "$trace"
await_pane follow "waiting for .*run.jsonl" "before the trace exists"

# The script pauses on each screen, so that a person (and this test) sees it.
cat >"$work/run.velterm" <<'SCRIPT'
wait "Velnory demo system"
sleep 3000
input 6 53 demo
input 7 53 demo
keys [enter]
wait "Select one of the following"
sleep 3000
SCRIPT
"${velterm[@]}" --port "$port" --trace "$trace" run -q "$work/run.velterm" >"$work/run.out" 2>&1 &
writer=$!

await_pane follow "Velnory demo system" "the sign-on screen while the script pauses"
await_pane follow "wait_text\(text=\"Velnory demo system\".* VEL_TRUE" "the call that waited for it"
await_pane follow "Select one of the following" "the menu after the keys"
await_pane follow "press_keys\(keys=\"\[enter\]\"\) VEL_TRUE" "the keys that brought it"
if grep -q "ended" "$work/pane.txt"; then
  echo "FAIL: the view said the trace ended while the script still ran"
  failures=$((failures + 1))
fi
wait "$writer" || { echo "FAIL: the script failed: $(cat "$work/run.out")"; failures=$((failures + 1)); }
await_pane follow "velnory trace: [0-9]+ calls, 0 failed, ended" "the closing line"
await_pane follow "^follow ended: 0$" "follow's exit status 0 after the closing line"

# A trace that never ends: Ctrl-C ends the view.
open="$work/open.jsonl"
head -n 3 "$trace" >"$open"
# What the first view showed goes first: it has the lines awaited next.
tmux_ clear-history -t follow
follow "$open"
await_pane follow "velnory trace: 2 calls, 0 failed$" "an open trace"
tmux_ send-keys -t follow C-c  # a person ending it: status 0
await_pane follow "follow ended: 0$" "follow's exit status 0 after Ctrl-C"

# The host's escape sequences are not the person's terminal's: a title and
# a colour in a screen row and a call's error show as U+FFFD.
hostile="$work/suite/test_a/hostile.jsonl"
mkdir -p "$work/suite/test_a"
tmux_ clear-history -t follow
tmux_ rename-window -t follow watched
follow "$work/suite"  # a folder: its newest trace
await_pane follow "waiting for a trace in .*suite" "a folder without a trace yet"
{
  head -n 1 "$trace"
  printf '%s\n' '{"event":"screen","t":0.1,"seq":1,"shape":{"rows":2,"cols":20},"rows":["\u001b]2;pwned\u0007row\u001b[41mred","x"],"cursor":[1,1]}'
  printf '%s\n' '{"event":"call","t":0.1,"seq":1,"call":"snapshot","args":{},"status":"VEL_BROKEN","duration":0,"error":"\u001b]2;pwned2\u0007gone"}'
} >"$hostile"
await_pane follow "hostile.jsonl" "the folder's newest trace"
await_pane follow "�\]2;pwned�row�\[41mre" "the screen's controls as U+FFFD"
await_pane follow "VEL_BROKEN 0.0 ms: �\]2;pwned2�gone" "the call's controls as U+FFFD"
title=$(tmux_ display-message -p -t follow '#{pane_title}/#{window_name}')
case "$title" in *pwned*) echo "FAIL: the host set the terminal's title: $title"; failures=$((failures + 1)) ;; esac
tmux_ send-keys -t follow C-c

# A file that is not a trace ends the view with its reason.
echo "not json" >"$work/broken.jsonl"
check 2 '' '^velterm: trace follow: .*broken.jsonl: line 1 of the trace is not a JSON object$' \
  "${velterm[@]}" trace follow "$work/broken.jsonl"
check 2 '' '^velterm: trace: expected html TRACE' "${velterm[@]}" trace show "$trace"
check 0 "^$work/run.jsonl.html$" '' "${velterm[@]}" trace html "$trace"
finish
