# The demo host where this computer's host name resolves to a LAN address
# (tests/lan_hostname.sh makes one: otherbox, 10.99.0.1).
#   lan_hostname_test.sh           inside isolated, which puts 10.99.0.1 on lo:
#                                  the host serves there and velterm reaches it
#   lan_hostname_test.sh missing   10.99.0.1 is no address of this computer:
#                                  the host says so, and never that it serves
source "$(dirname "$0")/testlib.sh"

# expect_failure_lines PATTERN...: the host ended with status 1 before it
# served, and its output has a line matching each pattern.
expect_failure_lines() {
  local status=$1 p
  shift
  cat "$work/host/host.out" >>"$work/all.out"
  if [ "$status" != 1 ]; then
    echo "FAIL: the host ended with status $status, want 1"
    failures=$((failures + 1))
  fi
  if grep -q "serving" "$work/host/host.out"; then
    echo "FAIL: the host said it serves"
    failures=$((failures + 1))
  fi
  for p in "$@"; do
    if ! grep -Eq -- "$p" "$work/host/host.out"; then
      echo "FAIL: no line matches: $p"
      failures=$((failures + 1))
    fi
  done
  sed 's/^/  host: /' "$work/host/host.out"
}

# run_host_alone ARGS...: a demo host that is expected to end by itself
# (at most 60 s); its status.
run_host_alone() {
  mkdir -p "$work/host"
  (cd "$work/host" && timeout 60 "$bin/velnory-demo-host" "$@" >"$work/host/host.out" 2>&1)
}

if [ "${1:-}" = missing ]; then
  status=0
  run_host_alone --port 0 || status=$?
  expect_failure_lines "$status" \
    '^velnory-demo-host: cannot listen on 10\.99\.0\.1:[0-9]+ \(' \
    'host name otherbox \(getent ahostsv4 otherbox\)' \
    '10\.99\.0\.1 is not an address of this computer'
  [ $failures = 0 ] || exit 1
  echo "all checks passed"
  exit 0
fi

start_host --delay 50
check 0 '' '' grep -Eq "^velnory-demo-host: serving on 10\.99\.0\.1:$port \(user demo\); Ctrl-C stops$" \
  "$work/host/host.out"
check 0 '' '' "$bin/velterm" --port "$port" can-input
check 0 '^ SIGNON +Sign On +DEMO1  $' '' "$bin/velterm" --port "$port" text 1 1 1 80

# A second host on the same port: it says the port is in use, and ends.
status=0
(cd "$work" && timeout 60 "$bin/velnory-demo-host" --port "$port" >"$work/second.out" 2>&1) || status=$?
cat "$work/second.out" >>"$work/all.out"
if [ $status != 1 ] || ! grep -q "^velnory-demo-host: port $port is in use" "$work/second.out" ||
   grep -q serving "$work/second.out"; then
  echo "FAIL: a second host on port $port (status $status):"
  sed 's/^/  /' "$work/second.out"
  failures=$((failures + 1))
fi

finish
