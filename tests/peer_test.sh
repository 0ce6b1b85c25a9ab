#!/usr/bin/env bash
# Peers from another computer: two hosts on a veth pair, each in network
# namespaces this test makes. The server host (10.77.0.1, its host name
# resolving to that address through a hosts file of its own) runs the
# request processor; the peer host (10.77.0.2) connects to the listening
# address. The peer's connection must be closed at once with nothing read
# and nothing sent, and local clients must still be served.
#   peer_test.sh FAULT_SERVER WIRE_PROBE
# Exits 77 (skipped) where namespaces cannot be made.
set -euo pipefail
server_bin=$1 probe=$2

skip() { echo "SKIP: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "making network namespaces needs root"
for tool in unshare nsenter ip; do
  command -v "$tool" >/dev/null || skip "$tool is missing"
done

if [ -z "${VELNORY_PEER_HOST:-}" ]; then
  # This process becomes the peer host: a network namespace of its own.
  unshare -n true 2>/dev/null || skip "cannot make a network namespace here"
  exec unshare -n env VELNORY_PEER_HOST=1 bash "$0" "$@"
fi

work=$(mktemp -d)
server=""
cleanup() {
  exec 3>&- 2>/dev/null || true  # the server stops at the end of its input
  if [ -n "$server" ]; then
    for _ in $(seq 50); do kill -0 "$server" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$server" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; echo "--- server output:"; cat "$work/out" 2>/dev/null; exit 1; }

ip link set lo up
printf '127.0.0.1 localhost\n10.77.0.1 velnory-server\n' >"$work/hosts"
mkfifo "$work/in"

# The server host: network, mount and host-name namespaces of its own. It
# waits for its end of the veth pair, takes 10.77.0.1, and runs the server.
unshare -n -m -u --propagation private bash -c '
  set -e
  work=$1 bin=$2
  echo velnory-server >/proc/sys/kernel/hostname
  mount --bind "$work/hosts" /etc/hosts
  touch "$work/namespaces"
  for _ in $(seq 100); do ip link show vsrv >/dev/null 2>&1 && break; sleep 0.05; done
  ip link set lo up
  ip addr add 10.77.0.1/24 dev vsrv
  ip link set vsrv up
  exec "$bin" <"$work/in" >"$work/out" 2>&1
' server-host "$work" "$server_bin" &
server=$!
exec 3<>"$work/in"  # read-write: opening does not wait for the reader

for _ in $(seq 100); do [ -e "$work/namespaces" ] && break; sleep 0.05; done
[ -e "$work/namespaces" ] || skip "cannot make the server host's namespaces"
ip link add vpeer type veth peer name vsrv netns "$server" || skip "cannot make a veth pair"
ip addr add 10.77.0.2/24 dev vpeer
ip link set vpeer up

for _ in $(seq 200); do grep -q '^listening' "$work/out" 2>/dev/null && break; sleep 0.05; done
port=$(awk '/^listening/ {print $2; exit}' "$work/out" 2>/dev/null || true)
[ -n "$port" ] || fail "the server did not start"
on_server() { nsenter -t "$server" -n -m -u "$@"; }
echo "server listens on 10.77.0.1:$port (its host name: $(on_server cat /proc/sys/kernel/hostname))"

# The peer: setTimeOut 66. Closed at once, no reply, the host never called.
out=$("$probe" 10.77.0.1 "$port" 0800000042000000 1 5000)
echo "peer 10.77.0.2: $out"
case $out in
  "reply= end=closed "*|"reply= end=reset "*) ;;
  *) fail "the peer's connection was not closed without a reply: $out" ;;
esac
ms=${out##*ms=}
[ "$ms" -lt 2000 ] || fail "the peer's connection was held for $ms ms"

# Local clients on the server host: a raw one to the listening address, and
# the client library, which finds that address through the host name.
out=$(on_server "$probe" 10.77.0.1 "$port" 080000004D000000 1 5000)
echo "local client to 10.77.0.1: $out"
case $out in "reply=01 end=open "*) ;; *) fail "the local client was not served: $out" ;; esac
# The server listens on that one address, not on loopback.
out=$(on_server "$probe" 127.0.0.1 "$port" 03000000 1 5000)
echo "local client to 127.0.0.1: $out"
[ "$out" = refused ] || fail "the server answers on loopback too: $out"
out=$(on_server "$probe" --client "$port" 78)
echo "velnoryc on the server host: $out"
[ "$out" = "result=1" ] || fail "the client library was not served: $out"

sleep 0.2  # the last connection's calls are written
grep -q 'setTimeOut(66)' "$work/out" && fail "the peer's request reached the host"
grep -q 'setTimeOut(77)' "$work/out" || fail "the local request did not reach the host"
grep -q '^ended' "$work/out" && fail "the processor ended"
# A peer that sends nothing is closed at once too, and so is a later one.
for request in "" 03000000; do
  out=$("$probe" 10.77.0.1 "$port" "$request" 1 5000)
  echo "peer 10.77.0.2 sending '$request': $out"
  case $out in "reply= end="[cr]*) ;; *) fail "a later peer connection was not closed: $out" ;; esac
  [ "${out##*ms=}" -lt 2000 ] || fail "a later peer connection was held: $out"
done
echo "peers refused, local clients served"
