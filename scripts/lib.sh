# Shared by the scripts: where things are, and how to run a command in a
# private network namespace where only loopback exists.
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

# Runs "$@" in a new network namespace with lo up, so that this computer's
# own address is loopback and no traffic can leave; plainly where no
# namespace can be made.
isolated() {
  if unshare -n true 2>/dev/null; then
    unshare -n bash -c 'ip link set lo up && exec "$@"' isolated "$@"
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
