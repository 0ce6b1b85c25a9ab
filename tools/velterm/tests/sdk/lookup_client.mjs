// An agent's steps through the protocol's own TypeScript client: start
// `velterm mcp`, list its tools, sign on to the demo host, open the customer
// lookup, look up a customer and read the answer off the screen.
//   node lookup_client.mjs PORT USER PASSWORD VELTERM...
// (VELTERM... the command that runs velterm, in words).
import assert from "node:assert/strict";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const [port, user, password, velterm, ...velterm_args] = process.argv.slice(2);
const transport = new StdioClientTransport({
  command: velterm,
  args: [...velterm_args, "mcp", "--port", port],
  stderr: "inherit",
});
const client = new Client({ name: "velnory-lookup-test", version: "1.0.0" });
await client.connect(transport);
assert.equal(client.getServerVersion().name, "velterm");

// Listing the tools makes the client check every answer against its tool's outputSchema.
const { tools } = await client.listTools();
assert.deepEqual(tools.map((t) => t.name).sort(),
  ["export_test", "fields", "fill", "find", "press", "screen", "snapshot", "type", "wait_for"]);
for (const name of ["find", "press", "screen", "snapshot", "type", "wait_for"]) {
  const tool = tools.find((t) => t.name === name);
  assert.ok(tool?.outputSchema, `${name}: no outputSchema`);
  assert.equal(tool.annotations.readOnlyHint, !["press", "type", "fill"].includes(name), name);
}

// A tool's answer; a failure fails the test with the server's reason.
async function call(name, args = {}) {
  const result = await client.callTool({ name, arguments: args }, undefined, { timeout: 20000 });
  assert.ok(!result.isError, `${name}: ${result.content?.[0]?.text}`);
  return result.structuredContent ?? result.content[0].text;
}

let screen = (await call("wait_for", { text: "Sign On" })).screen;
screen = (await call("type", { text: user, row: 6, col: 53, clear: true, screen_id: screen.screen_id })).screen;
screen = (await call("type", { text: password, row: 7, col: 53, clear: true, secret: true, screen_id: screen.screen_id })).screen;
await call("press", { keys: "[enter]", screen_id: screen.screen_id });
const signedOn = await call("wait_for", { texts: ["Main Menu", "not valid"] });
assert.equal(signedOn.found, "Main Menu", JSON.stringify(signedOn.screen));

// Acting on a screen the agent saw before the last step is refused.
const stale = await client.callTool({ name: "press", arguments: { keys: "2[enter]", screen_id: screen.screen_id } });
assert.ok(stale.isError);
assert.match(stale.content[0].text, /the screen changed since/);
assert.match(stale.structuredContent.screen.changed[0].text, /Main Menu/);

screen = signedOn.screen;
await call("press", { keys: "1[enter]", screen_id: screen.screen_id });
screen = (await call("wait_for", { text: "Customer Lookup", full: true })).screen;
assert.deepEqual(screen.cursor, { row: 5, col: 28 });
await call("type", { text: "100003", clear: true, screen_id: screen.screen_id });
await call("press", { keys: "[enter]" });
screen = (await call("wait_for", { text: "Customer 100003 found.", area: { row1: 24, col1: 1, row2: 24, col2: 80 }, full: true })).screen;
assert.equal(screen.rows[6].slice(27).trim(), "Chen Mei");
assert.equal(screen.rows[7].slice(27).trim(), "Chengdu");

const found = await call("find", { text: "Chengdu" });
assert.deepEqual(found.places, [{ row: 8, col: 28 }]);
const html = (await call("snapshot", { format: "html" })).text;
assert.match(html, /Chen Mei/);
assert.ok(!html.includes(password));

// Back to the menu and sign off, as a tidy agent leaves it.
await call("press", { keys: "[pf3]" });
await call("wait_for", { text: "Main Menu" });
await call("press", { keys: "2[enter]" });
await call("wait_for", { text: "Sign On" });
await client.close();
console.log("customer 100003: Chen Mei, Chengdu");
