#!/usr/bin/env bash
# One "machine" of the scale-out tests, started by them as
#   unshare -n -u -m --propagation private machine.sh NAME ADDRESS LIFETIME
# in network, host-name and mount namespaces of its own: its host name is
# NAME and resolves to ADDRESS there alone (the library serves and connects
# on that address), and its one link, eth0, is the veth end the test moves
# in. It then holds the namespaces for at most LIFETIME seconds; the test
# runs its commands in them with nsenter.
set -euo pipefail
name=$1 address=$2 lifetime=$3

hosts=$(mktemp)
printf '127.0.0.1 localhost\n%s %s\n' "$address" "$name" >"$hosts"
mount --bind "$hosts" /etc/hosts
rm -f "$hosts"
echo "$name" >/proc/sys/kernel/hostname
ip link set lo up
for _ in $(seq 200); do
  ip link show eth0 >/dev/null 2>&1 && break
  sleep 0.05
done
ip addr add "$address/24" dev eth0
ip link set eth0 up
echo ready
exec sleep "$lifetime"
