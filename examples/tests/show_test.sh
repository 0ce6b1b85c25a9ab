#!/bin/bash
# The hosts' --show, in a terminal (tmux) as a person watches it: the
# screen inside a border, redrawn as a client types, the cursor's place and
# the host's state on the line below; a character beyond U+FFFF stays whole;
# Ctrl-C in that terminal stops the host.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/testlib.sh"

# shows NAME HOST [HOST ARGUMENTS...]: the host in a pane of its own, --show on;
# its port in $port once it serves.
shows() {
  rm -f "$work/$1.port"
  in_pane "exec env --default-signal=INT $(printf '%q ' "$2" --port 0 --port-file "$work/$1.port" --show "${@:3}") 2>$(printf %q "$work/$1.err")"
  local i
  for ((i = 0; i < 300; i++)); do [ -s "$work/$1.port" ] && break; sleep 0.1; done
  port=$(cat "$work/$1.port" 2>/dev/null)
  [ -n "$port" ] || { echo "FAIL: $1 did not serve: $(cat "$work/$1.err")"; exit 1; }
  v=("${velterm[@]}" --port "$port")
}

# stops NAME: Ctrl-C in the pane ends the host, and with it the pane.
stops() {
  tmux_ send-keys -t t C-c
  local i
  for ((i = 0; i < 100; i++)); do tmux_ has-session -t t 2>/dev/null || return 0; sleep 0.1; done
  failures=$((failures + 1))
  echo "FAIL: $1 did not stop on Ctrl-C in its terminal"
}

shows demo "$bin/velnory-demo-host"
wait_pane '^\+-{80}\+$'
wait_pane 'Velnory demo system'
wait_pane '^ cursor [0-9]{2},[0-9]{2} +ready for input'
check 0 '' '' "${v[@]}" input 6 53 show-me
wait_pane '\|.*User .*show-me.*\|$'
stops demo

shows vt "$bin/velnory-vt-host" --rows 10 --cols 60 -- sh -c 'printf "smile \360\237\230\200 end\n"; exec cat'
wait_pane '^\+-{60}\+$'
wait_pane $'^\\|smile \U0001F600 end'
check 0 '' '' "${v[@]}" keys typed-here
wait_pane '^\|typed-here'
wait_pane '^ cursor 02,11 '
stops vt

[ $failures = 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "all checks passed"
