# The C core (velnory.h) on real programs through the vt host: the peers
# benchmark's C driver runs its three tasks once each (a dialog form, a vim
# edit whose file it checks, 100 shell commands with their output checked);
# each must end with "task", none with "flake".
#   vt_host_c_test.sh PEERS-PROGRAM
source "$(dirname "$0")/../../tests/testlib.sh"
peers=$1
mkdir -p "$work/shell"
export PS1='peers> '
demo_host_start "$work/host" "$bin/velterm" "$bin/velnory-vt-host" -- \
  sh -c 'cd "$0" && exec env -u LD_PRELOAD bash --norc --noprofile' "$work/shell" || exit 1
for task in form vim shell; do
  out=$(timeout 60 env -u LD_PRELOAD "$peers" "$DEMO_HOST_PORT" "$task" 1 1 "$work/shell" 1 2>&1)
  if ! grep -q '^task ' <<<"$out" || grep -q '^flake' <<<"$out"; then
    failures=$((failures + 1))
    echo "FAIL: $task: $(grep -v '^step' <<<"$out")"
  fi
done
demo_host_stop
[ $failures = 0 ] && echo "all checks passed" || { echo "$failures check(s) failed"; exit 1; }
