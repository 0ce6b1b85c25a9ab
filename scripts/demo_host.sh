# Starting and stopping a demo host in the background, for scripts/demo.sh
# and the end-to-end tests. Source it; it sets no shell options.

# demo_host_start DIR VELTERM HOST-COMMAND [ARGS...]   (absolute paths: it runs in DIR)
#   Starts HOST-COMMAND --port 0 --port-file DIR/port --trace ARGS in DIR
#   (the options first: the vt host's ARGS end with its program's)
#   (its output in DIR/host.out, its log velnorys.log there too), waits at
#   most 30 s until it answers VELTERM, and sets DEMO_HOST_PID and
#   DEMO_HOST_PORT. Ctrl-C (SIGINT) works on it as in a terminal. Returns 1,
#   with the host's output on standard error, when it does not serve.
demo_host_start() {
  local dir=$1 velterm=$2 i
  shift 2
  mkdir -p "$dir"
  rm -f "$dir/port"
  # A background job ignores SIGINT; give the JVM its default back, so that
  # it runs its shutdown hook on SIGINT as it does after Ctrl-C.
  (cd "$dir" && exec env --default-signal=INT "$1" --port 0 --port-file "$dir/port" --trace "${@:2}" \
     >"$dir/host.out" 2>&1) &
  DEMO_HOST_PID=$!
  DEMO_HOST_PORT=
  for ((i = 0; i < 300; i++)); do
    kill -0 "$DEMO_HOST_PID" 2>/dev/null || break
    if [ -s "$dir/port" ]; then
      DEMO_HOST_PORT=$(cat "$dir/port")
      # Status 0 or 1: the host answered; 2: not serving yet.
      "$velterm" --port "$DEMO_HOST_PORT" can-input >/dev/null 2>&1
      [ $? -le 1 ] && return 0
    fi
    sleep 0.1
  done
  echo "the demo host did not serve; its output:" >&2
  cat "$dir/host.out" >&2
  demo_host_stop >/dev/null 2>&1
  return 1
}

# demo_host_stop
#   Stops the host started last with SIGINT, as Ctrl-C would, and waits for
#   it, at most 10 s (it ends within a fraction of a second), before SIGKILL.
#   Returns 1 when it took SIGKILL.
demo_host_stop() {
  local pid=${DEMO_HOST_PID:-} i
  DEMO_HOST_PID=
  [ -n "$pid" ] || return 0
  kill -INT "$pid" 2>/dev/null || return 0
  for ((i = 0; i < 100; i++)); do
    # The status of a host that ended on SIGINT is 130; callers may run with set -e.
    kill -0 "$pid" 2>/dev/null || { wait "$pid" 2>/dev/null || true; return 0; }
    sleep 0.1
  done
  echo "the demo host did not stop within 10 s; killing it" >&2
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null || true
  return 1
}
