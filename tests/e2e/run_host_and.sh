#!/usr/bin/env bash
# Starts the test host in a JVM of its own with the given answers, runs a
# client program against it, stops the host, and compares the host's calls
# with the expected ones.
#   run_host_and.sh JAVA LIBDIR HOST_JAR EXPECTED_CALLS -- CLIENT... -- ANSWER...
# The client gets the port as its last argument.
set -euo pipefail
java=$1 lib=$2 jar=$3 expected=$4
shift 4
[ "$1" = "--" ] && shift
client=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do client+=("$1"); shift; done
[ $# -gt 0 ] && shift

work=$(mktemp -d)
cleanup() { exec 3>&- 2>/dev/null || true; kill "$pid" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
mkfifo "$work/in"
"$java" -Xcheck:jni -Djava.library.path="$lib" -cp "$jar" velnory.testhost.HostMain 0 "$@" \
  <"$work/in" >"$work/out" 2>"$work/err" &
pid=$!
exec 3>"$work/in"

for _ in $(seq 300); do
  grep -q '^listening' "$work/out" && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
port=$(awk '/^listening/ {print $2}' "$work/out")
if [ -z "$port" ]; then
  echo "the host did not start:"; cat "$work/out" "$work/err"; exit 1
fi

status=0
"${client[@]}" "$port" || status=$?
echo stop >&3
exec 3>&-
wait "$pid" || true

if grep -E 'WARNING in native method|FATAL ERROR|exceeds capacity' "$work/err" "$work/out"; then status=1; fi
grep '^call ' "$work/out" | sed 's/^call //' >"$work/calls"
if ! diff -u "$expected" "$work/calls"; then
  echo "the host's calls differ from $expected"; status=1
fi
exit $status
