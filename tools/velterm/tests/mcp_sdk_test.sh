# The MCP SDK's client drives a demo host through velterm mcp, from sign-on
# to a customer's name. Needs the SDK installed beside the copied client
# (the build does that with npm ci) and VELNORY_BIN.
source "$(dirname "$0")/../../../examples/tests/testlib.sh"
sdk=${VELNORY_MCP_SDK:?VELNORY_MCP_SDK must name the folder of the SDK client}
if [ ! -d "$sdk/node_modules/@modelcontextprotocol/sdk" ]; then
  echo "FAIL: the MCP SDK is not installed in $sdk (npm ci failed at build time: see the build's output)"
  exit 1
fi
start_host --user agent --password 'pass-w0rd' --delay 50
check 0 '^customer 100003: Chen Mei, Chengdu$' '^velterm mcp: serving the terminal at ' node "$sdk/lookup_client.mjs" "$port" agent 'pass-w0rd' "${velterm[@]}"
finish
