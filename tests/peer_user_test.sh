#!/usr/bin/env bash
# Connections between users, end to end, in a network namespace of its own:
# the request processor (fault_server) serves only its own user and root,
# and the client library talks only to a server of its own user. Another
# user is nobody (65534), through setpriv. Cases are rows of two tables:
#   server user, client user, environment of the checking side, outcome.
# A third table has the ways the owner lookup can fail to tell, on both
# sides, through the real tables and the /proc fallback alone: each is a
# refusal with its reason.
#   peer_user_test.sh FAULT_SERVER WIRE_PROBE CLIENT_LIBRARY
# Exits 77 (skipped) without root, setpriv or namespaces.
set -euo pipefail
skip() { echo "SKIP: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "running processes as another user needs root"
command -v setpriv >/dev/null || skip "setpriv is missing"
if [ -z "${VELNORY_PEER_USER_NET:-}" ]; then
  unshare -n true 2>/dev/null || skip "cannot make a network namespace here"
  exec unshare -n env VELNORY_PEER_USER_NET=1 bash "$0" "$@"
fi
ip link set lo up
# A client that closed is dropped from the tables after tcp_fin_timeout:
# 1 s in this namespace instead of 60.
echo 1 >/proc/sys/net/ipv4/tcp_fin_timeout

# What the other user runs is copied into a folder of its own that it can
# read: the build may lie under folders that only root may enter.
work=$(mktemp -d)
chmod 755 "$work"
# The library under its soname, the name the probe looks for.
cp -L "$1" "$2" "$3" "$work/"
server_bin=$work/$(basename "$1") probe=$work/$(basename "$2")
export LD_LIBRARY_PATH=$work

server=""
cleanup() {
  exec 3>&- 2>/dev/null || true
  [ -n "$server" ] && { kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A new folder that USER may write, in $dir.
run=0
new_dir() {
  run=$((run + 1))
  dir=$work/run$run
  mkdir "$dir"
  if [ "$1" = nobody ]; then chown 65534:65534 "$dir"; fi
}
# as USER DIR [NAME=VALUE...] COMMAND...: runs in DIR as USER, in place of
# the calling shell (so always in a subshell: $(...) or &, whose process
# then is the command itself, which kill -STOP must reach).
as() {
  local user=$1 in=$2; shift 2
  cd "$in"
  if [ "$user" = nobody ]; then
    exec setpriv --reuid=65534 --regid=65534 --clear-groups env "$@"
  else
    exec env "$@"
  fi
}

# Waits at most 10 s for a "listening PORT" line in FILE; prints the port.
port_in() {
  for _ in $(seq 200); do
    grep -q '^listening' "$1" 2>/dev/null && break
    sleep 0.05
  done
  awk '/^listening/ {print $2; exit}' "$1"
}

# The server side: a raw client sends setTimeOut(VALUE) and reads its
# 1-byte reply; a "gone" client sends it and closes while the server is
# stopped, so its socket has no owner any more when it is taken.
#        server  client  server's environment          outcome
server_cases=(
  "root    nobody  -                              refused"
  "root    root    -                              served"
  "nobody  nobody  -                              served"
  "nobody  root    -                              served"
  "root    nobody  VELNORY_ALLOW_OTHER_USERS=1    served"
  "root    nobody  VELNORY_OWNER_TABLES=none      served-unknown"
  "root    root    -                              gone"
  "root    nobody  -                              gone"
)
value=100
for row in "${server_cases[@]}"; do
  read -r server_user client_user environment outcome <<<"$row"
  [ "$environment" = - ] && environment=VELNORY_PEER_USER_NET=1
  value=$((value + 1))
  rm -f "$work/in"
  mkfifo "$work/in"
  new_dir "$server_user"
  server_dir=$dir
  out_file=$dir.out  # a file of its own: the last server's may still be read
  as "$server_user" "$server_dir" "$environment" "$server_bin" --log <"$work/in" >"$out_file" 2>&1 &
  server=$!
  exec 3>"$work/in"
  port=$(port_in "$out_file")
  if [ -z "$port" ]; then fail "[$row] the server did not start: $(cat "$out_file")"; exec 3>&-; continue; fi
  new_dir "$client_user"
  request=$(printf '08000000%02X000000' "$value")
  if [ "$outcome" = gone ]; then
    kill -STOP "$server"
    out=$(as "$client_user" "$dir" "$probe" local "$port" "$request" 0 1000)
    kill -CONT "$server"
    sleep 0.5  # the server takes the connection and closes it
  else
    out=$(as "$client_user" "$dir" "$probe" local "$port" "$request" 1 5000)
  fi
  exec 3>&-  # the server stops at the end of its input
  for _ in $(seq 100); do kill -0 "$server" 2>/dev/null || break; sleep 0.05; done
  wait "$server" 2>/dev/null || true
  server=""
  log=$(cat "$server_dir/velnorys.log" 2>/dev/null || true)
  called=no
  grep -q "setTimeOut($value)" "$out_file" && called=yes
  echo "[$row] client: $out; host called: $called; log: ${log:-none}"
  case $outcome in
    refused)
      case $out in "reply= end=closed "*|"reply= end=reset "*) ;; *) fail "[$row] not closed unread: $out" ;; esac
      [ "$called" = no ] || fail "[$row] the refused request reached the host"
      grep -q 'INFO  peer of another user refused' <<<"$log" || fail "[$row] no refusal line in the log"
      ;;
    gone)
      [ "$called" = no ] || fail "[$row] the request of a client without an owner reached the host"
      ;;
    served*)
      case $out in "reply=01 end=open "*) ;; *) fail "[$row] not served: $out" ;; esac
      [ "$called" = yes ] || fail "[$row] the host was not called"
      grep -q 'refused' <<<"$log" && fail "[$row] a refusal was logged"
      grep -q 'unknown' <<<"$log" && fail "[$row] an unknown owner was logged"
      ;;
  esac
done

# The client side: setTimeOut(VALUE) through velnoryc, by the twelve
# functions' SetTimeOut and by a terminal of its own, against a fake server
# that records what it receives and answers 01 to a whole request.
#        server  client  client's environment          outcome
client_cases=(
  "nobody  root    -                              refused"
  "root    nobody  -                              refused"
  "nobody  nobody  -                              served"
  "root    root    -                              served"
  "nobody  root    VELNORY_ALLOW_OTHER_USERS=1    served"
  "nobody  root    VELNORY_OWNER_TABLES=none      served-unknown"
)
for interface in twelve terminal; do
for row in "${client_cases[@]}"; do
  read -r server_user client_user environment outcome <<<"$row"
  row="$interface: $row"
  [ "$environment" = - ] && environment=VELNORY_PEER_USER_NET=1
  value=$((value + 1))
  new_dir "$server_user"
  out_file=$dir.out
  as "$server_user" "$dir" "$probe" --serve 8 01 1 10000 >"$out_file" 2>&1 &
  server=$!
  port=$(port_in "$out_file")
  if [ -z "$port" ]; then fail "[$row] the fake server did not start: $(cat "$out_file")"; continue; fi
  new_dir "$client_user"
  client_dir=$dir
  out=$(as "$client_user" "$client_dir" "$environment" "$probe" "--$([ $interface = twelve ] && echo client || echo terminal)" "$port" "$value")
  wait "$server" 2>/dev/null || true
  server=""
  received=$(awk '/^received/ {print $2; exit}' "$out_file")
  log=$(cat "$client_dir/velnoryc.log" 2>/dev/null || true)
  echo "[$row] client: $out; the server received: '${received}'; log: ${log:-none}"
  grep -q '^received' "$out_file" || fail "[$row] the client never connected"
  case $outcome in
    refused)
      case $interface:$out in
        twelve:result=0) ;;
        "terminal:status=VEL_NO_CONNECTION error=the server on "*":$port belongs to another user") ;;
        *) fail "[$row] the call did not fail as without a server: $out" ;;
      esac
      [ -z "$received" ] || fail "[$row] bytes were sent to the other user's server: $received"
      grep -q 'INFO  server of another user refused' <<<"$log" || fail "[$row] no refusal line in the log"
      ;;
    served*)
      case $interface:$out in twelve:result=1|"terminal:status=VEL_TRUE error=") ;; *) fail "[$row] not served: $out" ;; esac
      [ "$received" = "$(printf '08000000%02X000000' "$value")" ] || fail "[$row] the server received '$received'"
      [ -z "$log" ] || fail "[$row] the client log has lines: $log"
      ;;
  esac
done
done

# The lookup's failures. The server side: root's processor, nobody's raw
# client; the client side: nobody's fake server, root's terminal (so that a
# lookup that lets the peer through sends to another user's server).
#   not-found: the server side's client sent its request and closed while
#     the server was stopped, and has left the tables (tcp_fin_timeout) by
#     the time it is taken; the client side's server is on another host (a
#     network namespace of its own on a veth pair), so the tables here
#     never had it.
#   table-error: as not-found, with /proc/net hidden from the checking
#     process (a procfs of its own with subset=pid): sock_diag's first "no
#     such socket" could be a missing diag module, and the fallback fails.
#   descriptors: the checking process has one descriptor left, which the
#     connection takes: neither sock_diag's socket nor the table can open.
#   reset: the client resets its connection (SO_LINGER 0) while the server
#     is stopped; the processor logs "getpeername error" and serves the
#     next client. (A lookup is not reached: the same for both tables.)
#        side    mode          tables  expected reason
failure_cases=(
  "server  not-found     -       not found in the socket tables"
  "server  not-found     proc    not found in the socket tables"
  "server  table-error   -       /proc/net/tcp: no such file or directory"
  "server  table-error   proc    /proc/net/tcp: no such file or directory"
  "server  descriptors   -       sock_diag: too many open files; /proc/net/tcp: too many open files"
  "server  descriptors   proc    /proc/net/tcp: too many open files"
  "server  reset         -       -"
  "server  reset         proc    -"
  "client  not-found     -       not found in the socket tables"
  "client  not-found     proc    not found in the socket tables"
  "client  table-error   -       /proc/net/tcp: no such file or directory"
  "client  table-error   proc    /proc/net/tcp: no such file or directory"
  "client  descriptors   -       sock_diag: too many open files; /proc/net/tcp: too many open files"
  "client  descriptors   proc    /proc/net/tcp: too many open files"
)
# Runs "$@" with a procfs of its own that has no /proc/net (the process's
# own /proc/self/net stays, which fault_server reads to say it listens).
hide_proc_net=(unshare -m --propagation private sh -c 'mount -t proc -o subset=pid proc /proc && exec "$@"' hide)
hosts=0
for row in "${failure_cases[@]}"; do
  read -r side mode tables reason <<<"$row"
  environment=VELNORY_PEER_USER_NET=1
  [ "$tables" = - ] || environment=VELNORY_OWNER_TABLES=$tables
  wrap=()
  [ "$mode" = table-error ] && wrap=("${hide_proc_net[@]}")
  value=$((value + 1))
  request=$(printf '08000000%02X000000' "$value")
  if [ "$side" = server ]; then
    rm -f "$work/in"
    mkfifo "$work/in"
    new_dir root
    server_dir=$dir out_file=$dir.out
    options=(--log)
    [ "$mode" = descriptors ] && options+=(--spare-descriptors 1)
    as root "$server_dir" "$environment" "${wrap[@]}" "$server_bin" "${options[@]}" <"$work/in" >"$out_file" 2>&1 &
    server=$!
    exec 3>"$work/in"
    port=$(port_in "$out_file")
    if [ -z "$port" ]; then fail "[$row] the server did not start: $(cat "$out_file")"; exec 3>&-; continue; fi
    new_dir nobody
    case $mode in
      not-found|table-error|reset)
        kill -STOP "$server"
        if [ "$mode" = reset ]; then
          out=$(as nobody "$dir" "$probe" local "$port" "$request" reset 1000)
        else
          out=$(as nobody "$dir" "$probe" local "$port" "$request" 0 1000)
          sleep 2  # gone from the tables
        fi
        kill -CONT "$server"
        ;;
      descriptors) out=$(as nobody "$dir" "$probe" local "$port" "$request" 1 3000) ;;
    esac
    next=""
    if [ "$mode" = reset ]; then
      # The next client is served by the same run.
      next=$(as root "$dir" "$probe" local "$port" 0800000007000000 1 5000)
    else
      sleep 0.5  # the server takes the connection and closes it
    fi
    exec 3>&-
    for _ in $(seq 100); do kill -0 "$server" 2>/dev/null || break; sleep 0.05; done
    wait "$server" 2>/dev/null || true
    server=""
    log=$(cat "$server_dir/velnorys.log" 2>/dev/null || true)
    echo "[$row] client: $out${next:+; next client: $next}; log: ${log:-none}"
    grep -q "setTimeOut($value)" "$out_file" && fail "[$row] the request reached the host"
    if [ "$mode" = reset ]; then
      grep -q 'INFO  getpeername error' <<<"$log" || fail "[$row] no getpeername line in the log"
      case $next in "reply=01 end=open "*) ;; *) fail "[$row] the next client was not served: $next" ;; esac
      [ "$(grep -c '^ended' "$out_file")" -le 1 ] || fail "[$row] the processor ended before the stop"
    else
      grep -qF "INFO  peer refused: could not tell who owns it: $reason" <<<"$log" ||
        fail "[$row] no refusal line with the reason in the log"
    fi
  else
    new_dir nobody
    server_dir=$dir out_file=$dir.out
    address=- listen=local
    if [ "$mode" = not-found ] || [ "$mode" = table-error ]; then
      # The server on another host: 10.78.N.1, this one 10.78.N.2.
      hosts=$((hosts + 1))
      net=10.78.$hosts listen=10.78.$hosts.1 address=10.78.$hosts.1
      unshare -n bash -c '
        for _ in $(seq 100); do ip link show "v$1b" >/dev/null 2>&1 && break; sleep 0.05; done
        ip link set lo up; ip addr add "$2.1/24" dev "v$1b"; ip link set "v$1b" up
        cd "$3"; exec setpriv --reuid=65534 --regid=65534 --clear-groups "${@:4}"' host         "$hosts" "$net" "$server_dir" "$probe" --serve 8 01 1 10000 "$listen" >"$out_file" 2>&1 &
      server=$!
      sleep 0.1
      ip link add "v${hosts}a" type veth peer name "v${hosts}b" netns "$server" ||
        { fail "[$row] cannot make a veth pair"; kill "$server"; wait "$server" 2>/dev/null; server=""; continue; }
      ip addr add "$net.2/24" dev "v${hosts}a"
      ip link set "v${hosts}a" up
    else
      as nobody "$server_dir" "$probe" --serve 8 01 1 10000 >"$out_file" 2>&1 &
      server=$!
    fi
    port=$(port_in "$out_file")
    if [ -z "$port" ]; then fail "[$row] the fake server did not start: $(cat "$out_file")"; continue; fi
    new_dir root
    client_dir=$dir
    spare=()
    [ "$mode" = descriptors ] && spare=(1)
    out=$(as root "$client_dir" "$environment" "${wrap[@]}" "$probe" --terminal "$port" "$value" "$address" "${spare[@]}")
    kill "$server" 2>/dev/null || true  # it waits for no more connections
    wait "$server" 2>/dev/null || true
    server=""
    received=$(awk '/^received/ {print $2; exit}' "$out_file")
    log=$(cat "$client_dir/velnoryc.log" 2>/dev/null || true)
    echo "[$row] client: $out; the server received: '${received}'; log: ${log:-none}"
    case $out in
      "status=VEL_NO_CONNECTION error=could not tell who owns the server at "*":$port: $reason") ;;
      *) fail "[$row] not refused with the reason: $out" ;;
    esac
    [ -z "$received" ] || fail "[$row] bytes were sent to the other user's server: $received"
    grep -q 'INFO  server refused: could not tell who owns it' <<<"$log" || fail "[$row] no refusal line in the log"
  fi
done

[ "$failures" -eq 0 ] || { echo "$failures failures"; exit 1; }
echo "other users refused both ways; own user, root's clients and the opt-out served;"
echo "an owner the tables cannot tell refused both ways"
