# Shared by the scripts: where things are, and how to run a command in a
# private network namespace where only loopback exists.
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=${VELNORY_JOBS:-$(nproc 2>/dev/null || echo 2)}  # VELNORY_JOBS: fewer, on a shared machine

# The first IPv4 address of this computer's host name, by the rule the
# libraries listen and connect by (a lookup for IPv4 without AI_ADDRCONFIG);
# empty when it has none. Not getent: it asks with AI_ADDRCONFIG, which
# hides every IPv4 address where only loopback is up. Perl's Socket is in
# perl-base, which every Debian system has.
local_address() {
  perl -MSocket=getaddrinfo,unpack_sockaddr_in,inet_ntoa,AF_INET,SOCK_STREAM -e '
    chomp(my $name = `uname -n`);
    my ($error, @found) = getaddrinfo($name, undef, {family => AF_INET, socktype => SOCK_STREAM});
    exit 1 if $error || !@found;
    print inet_ntoa((unpack_sockaddr_in($found[0]{addr}))[1]), "\n";' 2>/dev/null || true
}

# Runs "$@" in a new network namespace with lo up, so that no traffic can
# leave; plainly where no namespace can be made. When the host name
# resolves to an address outside loopback (a LAN address in /etc/hosts), lo
# takes that address too: the processor listens on it, and the namespace
# keeps everything sent to it.
isolated() {
  if unshare -n true 2>/dev/null; then
    unshare -n bash -c '
      ip link set lo up || exit
      case $1 in
        "" | 127.*) ;;
        *) ip addr add "$1/32" dev lo || exit ;;
      esac
      shift
      exec "$@"' isolated "$(local_address)" "$@"
  else
    echo "note: no private network namespace here; running on the host's network" >&2
    "$@"
  fi
}

configure_and_build() {  # build-dir, extra cmake arguments...
  local dir=$1; shift
  cmake -S "$top" -B "$dir" -DVELNORY_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}
