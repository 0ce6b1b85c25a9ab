# velterm record on the vt host, through tmux as a person would: a shell
# session with the VT keys (--keys vt: Backspace, Home, Ctrl-U, Esc) recorded
# as a velterm script, which then replays on a fresh vt host.
source "$(dirname "$0")/../../tests/testlib.sh"

fail() {
  failures=$((failures + 1))
  echo "FAIL: $*"
}

vt() {
  local name=$1
  shift
  demo_host_start "$work/$name" "$bin/velterm" "$bin/velnory-vt-host" "$@" || exit 1
  port=$DEMO_HOST_PORT
  v=("${velterm[@]}" --port "$port")
}

vt live -- bash --norc --noprofile
"${v[@]}" wait-input --timeout 10000 >/dev/null
in_pane "cd $(printf %q "$work") && $(printf '%q ' "${v[@]}") record --keys vt --output shell.vt 2>record.err; echo \"status \$?\" >record.status; sleep 600"
wait_pane 'Ctrl-\] ends'
tmux_ send-keys -t t -l 'echo abc'
tmux_ send-keys -t t BSpace
tmux_ send-keys -t t -l 'd'
tmux_ send-keys -t t Enter
wait_pane '^abd' || true
tmux_ send-keys -t t -l 'echo wrong'
tmux_ send-keys -t t C-u
tmux_ send-keys -t t -l 'cho right'
tmux_ send-keys -t t Home
tmux_ send-keys -t t -l 'e'
tmux_ send-keys -t t Enter
wait_pane '^right' || true
tmux_ send-keys -t t C-]
for ((i = 0; i < 200; i++)); do [ -s "$work/record.status" ] && break; sleep 0.1; done
[ "$(cat "$work/record.status" 2>/dev/null)" = "status 0" ] || fail "record: $(cat "$work/record.status" "$work/record.err" 2>/dev/null)"
for keys in '\[backspace\]' '\[ctrl-u\]' '\[home\]' '\[enter\]'; do
  grep -q "$keys" shell.vt || fail "the script has no $keys"
done
demo_host_stop

# The script replays on a fresh shell.
vt replay -- bash --norc --noprofile
check 0 '' '' "${v[@]}" run -q shell.vt
check 0 '' '' "${v[@]}" check-text 'abd'
check 0 '' '' "${v[@]}" check-text-in 1 1 24 80 'right'
check 1 '' 'false' "${v[@]}" --reply-timeout 5000 check-text-in 1 1 24 80 'wrong'
demo_host_stop

if [ $failures != 0 ]; then
  echo "$failures check(s) failed; the script:"
  cat shell.vt
  exit 1
fi
echo "all checks passed"
