# The MCP SDK's client drives a demo host through velterm mcp: from sign-on
# to a customer's name; the same session with whole screens and with
# changes only, each screen rebuilt from the changes. Needs the SDK installed beside the copied client
# (the build does that with npm ci) and VELNORY_BIN.
source "$(dirname "$0")/../../../examples/tests/testlib.sh"
sdk=${VELNORY_MCP_SDK:?VELNORY_MCP_SDK must name the folder of the SDK client}
if [ ! -d "$sdk/node_modules/@modelcontextprotocol/sdk" ]; then
  echo "FAIL: the MCP SDK is not installed in $sdk (npm ci failed at build time: see the build's output)"
  exit 1
fi
start_host --user agent --password 'pass-w0rd' --delay 50
check 0 '^customer 100003: Chen Mei, Chengdu$' '^velterm mcp: serving the terminal at ' node "$sdk/lookup_client.mjs" "$port" agent 'pass-w0rd' "${velterm[@]}"
"$bin/velterm" --port "$port" reset-term
check 0 '^steps 14: full [0-9]+ characters .* ratio 0\.[0-9]+$' '^velterm mcp: serving' \
  node "$sdk/answers_client.mjs" lookup "$port" agent 'pass-w0rd' "${velterm[@]}"
cat "$work/out"

# A policy, a secret from the environment and the exported tests, each
# exported test then run against a host of its own; no password in any
# answer, the trace or an exported file.
cat >policy.json <<'JSON'
{"rules": [{"action": "deny", "keys": "[pf3]", "on": "Main Menu"},
           {"action": "confirm", "keys": "[enter]", "on": "Customer Lookup"}],
 "secrets": ["VELNORY_TEST_PASSWORD"]}
JSON
mkdir -p exported
"$bin/velterm" --port "$port" reset-term
export VELNORY_TEST_PASSWORD='pass-w0rd'
check 0 '^policy held' '^velterm mcp: serving' \
  node "$sdk/policy_client.mjs" "$port" "$work/policy.json" "$work/policy.trace.jsonl" "$work/exported" \
  "$top/examples/demo-host/screens" "${velterm[@]}"
for decision in 'denied: press \\"\[pf3\]\\"' 'denied: press \\"\[PF3\]\\"' 'refused: press \\"\[enter\]\\".*decline' \
  'confirmed: press \\"\[enter\]\\"' 'allowed: press \\"1\[enter\]\\"'; do
  grep -q "\"event\":\"note\".*\"policy: $decision" policy.trace.jsonl ||
    { failures=$((failures + 1)); echo "FAIL: no note in the trace for: $decision"; }
done
if grep -rlF -- "$VELNORY_TEST_PASSWORD" policy.trace.jsonl exported; then
  failures=$((failures + 1))
  echo "FAIL: the password is in a file written (above)"
fi
[ $windows = 1 ] || [ "$(stat -c %a exported/test_agent_lookup.py)" = 600 ] ||
  { failures=$((failures + 1)); echo "FAIL: the exported test is not its owner's alone"; }
# The native library and demo host, also when the velterm under test is the Windows one.
export VELNORY_LIBRARY="${VELNORY_LIBRARY:-$bin/../lib/libvelnoryc.so}" VELNORY_DEMO_HOST="$bin/velnory-demo-host" PYTHONPATH="$top/python" PYTHONDONTWRITEBYTECODE=1
check 0 'passed' '' "${VELNORY_PYTHON:-/usr/bin/python3}" -m pytest -p velnory.pytest_plugin -p no:cacheprovider -q \
  -o "velnory_demo_host_args=--user agent --password pass-w0rd --delay 50" exported/test_agent_lookup.py
"$bin/velterm" --port "$port" reset-term
check 0 '' '' "${velterm[@]}" --port "$port" --screens exported/screens run -q exported/agent_lookup.vt
# The JUnit class, compiled and run on the extension with a demo host of its own.
if [ -n "${VELNORY_JARS:-}" ]; then
  mkdir -p classes
  check 0 '' '' "$JAVAC" -Xlint:all -Werror -encoding UTF-8 -d classes \
    -cp "$VELNORY_JARS:$VELNORY_JUNIT_CONSOLE" exported/AgentLookupTest.java
  check 0 '1 tests successful' '' "$JAVA" -Djava.library.path="$VELNORY_LIBRARY_DIR" \
    -Dvelnory.demoHostArgs="--user agent --password pass-w0rd --delay 50" -Dvelnory.screenModels="$work/exported/screens" \
    -jar "$VELNORY_JUNIT_CONSOLE" --disable-banner --disable-ansi-colors --fail-if-no-tests \
    --class-path "classes:$VELNORY_JARS" --select-class AgentLookupTest
else
  echo "note: no Java in this build; the exported JUnit class was not run"
fi

# The same on a real program: an edit in vim on the vt host, every screen
# rebuilt from the changes (vim and the vt host are Linux programs; the
# Windows velterm drives them as well, but this run is the native one's).
if [ $windows = 0 ] && [ -x "$bin/velnory-vt-host" ] && command -v vim >/dev/null; then
  demo_host_stop || { failures=$((failures + 1)); echo "FAIL: the demo host did not stop on SIGINT"; }
  mkdir -p "$work/host"  # vim runs there
  for n in $(seq 1 100); do echo "line $n: some text of the file"; done >"$work/host/text.txt"
  start_vt_host -- vim -u NONE -N -n -i NONE text.txt
  check 0 '^steps [0-9]+: full [0-9]+ characters .* ratio 0\.[0-9]+$' '^velterm mcp: serving' \
    node "$sdk/answers_client.mjs" vim "$port" text.txt "${velterm[@]}"
  cat "$work/out"
else
  echo "note: no vt host or no vim: the vim session is left out"
fi
finish
