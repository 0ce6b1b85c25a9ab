#!/usr/bin/env bash
# Runs a command as on a computer whose host name resolves to a LAN address:
# in mount and host-name namespaces of its own, the host name "otherbox" and
# an /etc/hosts that maps it to 10.99.0.1; then, as the scripts run tests,
# inside a private network namespace made by scripts/lib.sh's isolated,
# which must give lo that address. Nothing is sent outside that namespace.
#   lan_hostname.sh [--bare] COMMAND [ARGS...]
# --bare: a private network namespace with lo up and nothing more, as
# before isolated knew of LAN addresses: 10.99.0.1 is no address there.
# Exits 77 (skipped) where the namespaces cannot be made.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

skip() { echo "SKIP: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "making mount namespaces needs root"
for tool in unshare mount ip getent; do
  command -v "$tool" >/dev/null || skip "$tool is missing"
done

if [ -z "${VELNORY_LAN_HOSTNAME:-}" ]; then
  # Without a private network namespace, 10.99.0.1 could be a real host.
  unshare -n true 2>/dev/null || skip "cannot make a network namespace here"
  unshare -m -u --propagation private true 2>/dev/null || skip "cannot make mount and host-name namespaces"
  exec unshare -m -u --propagation private env VELNORY_LAN_HOSTNAME=1 bash "$0" "$@"
fi

bare=0
if [ "${1:-}" = --bare ]; then bare=1; shift; fi
hosts=$(mktemp)
trap 'rm -f "$hosts"' EXIT
printf '127.0.0.1 localhost\n10.99.0.1 otherbox\n' >"$hosts"
echo otherbox >/proc/sys/kernel/hostname
mount --bind "$hosts" /etc/hosts

if [ $bare = 1 ]; then
  unshare -n bash -c 'ip link set lo up && exec "$@"' bare "$@"
else
  source "$top/scripts/lib.sh"
  [ "$(local_address)" = 10.99.0.1 ] || { echo "FAIL: otherbox does not resolve to 10.99.0.1"; exit 1; }
  isolated "$@"
fi
