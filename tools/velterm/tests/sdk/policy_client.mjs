// A policy, secrets and an exported test through the protocol's own
// TypeScript client and its elicitation handler: the server runs with
//   {"rules": [{"action": "deny", "keys": "[pf3]", "on": "Main Menu"},
//              {"action": "confirm", "keys": "[enter]", "on": "Customer Lookup"}],
//    "secrets": ["VELNORY_TEST_PASSWORD"]}
// A denied key and a declined confirmation leave the screen as it was and
// say why; an accepted one goes through; a client that cannot confirm is
// refused. The password is typed as @env:VELNORY_TEST_PASSWORD and never
// seen. Then the session is exported as pytest and vt files.
// The screens are told by the demo host's models (SCREENS), the sign-on
// filled by its fields' names.
//   node policy_client.mjs PORT POLICY TRACE EXPORT-DIR SCREENS VELTERM...
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import path from "node:path";
import { ElicitRequestSchema } from "@modelcontextprotocol/sdk/types.js";
import { connect, Viewer } from "./agent.mjs";

const [port, policy, trace, exportDir, screens, ...velterm] = process.argv.slice(2);
const password = process.env.VELNORY_TEST_PASSWORD;
const args = ["mcp", "--port", port, "--policy", policy, "--trace", trace, "--export-dir", exportDir, "--screens", screens];
const answers = [];  // every answer the agent got, to look for the password in

const client = await connect(velterm, args, { elicitation: {} }, process.env);  // the SDK passes on only a few variables unless told
const replies = [];  // what the person answers, one per question
const asked = [];
client.setRequestHandler(ElicitRequestSchema, async (request) => {
  asked.push(request.params.message);
  const action = replies.shift() ?? "cancel";
  return action === "accept" ? { action, content: { confirm: true } } : { action };
});

const { tools } = await client.listTools();
const byName = Object.fromEntries(tools.map((t) => [t.name, t]));
assert.equal(byName.press.annotations.destructiveHint, true, "press: the policy holds keys");
assert.equal(byName.type.annotations.destructiveHint, false, "type: no rule of the policy is about typing");
assert.equal(byName.screen.annotations.readOnlyHint, true);
for (const t of tools) assert.ok(t.outputSchema, `${t.name}: no outputSchema`);

const viewer = new Viewer();
async function call(name, callArgs = {}, expectError = false) {
  const result = await client.callTool({ name, arguments: callArgs }, undefined, { timeout: 20000 });
  answers.push(result);
  assert.equal(!!result.isError, expectError, `${name}: ${result.content?.[0]?.text}`);
  const screen = result.structuredContent?.screen ?? (name === "screen" ? result.structuredContent : null);
  if (screen) viewer.take(screen);
  return result;
}

await call("wait_for", { text: "Sign On" });
const fields = (await call("fields")).structuredContent;
assert.deepEqual(fields.fields.map((f) => f.name), ["User", "Password"]);
// A variable the policy does not name is refused; the one it names is typed unseen.
const home = await call("type", { text: "@env:HOME", row: 7, col: 53 }, true);
assert.match(home.content[0].text, /not one of the secrets the policy lets an agent type/);
await call("fill", { fields: { User: "agent", Password: "@env:VELNORY_TEST_PASSWORD" } });
await call("press", { keys: "[enter]" });
await call("wait_for", { text: "Main Menu" });

// Denied on the menu, however it is spelt; the screen stays as it was.
for (const keys of ["[pf3]", "[PF3]", "x[Pf3]"]) {
  const before = viewer.id;
  const denied = await call("press", { keys, screen_id: before }, true);
  assert.match(denied.content[0].text, /^the policy does not let the agent press .*rule 1: deny keys "\[pf3\]" on "Main Menu".*nothing was done/);
  const now = (await call("screen", { full: true })).structuredContent;
  assert.equal(now.screen_id, before, `${keys}: the screen changed`);
}
// Typing a '[' is no key: "[[pf3]" types the text "[pf3]" and is not denied.
assert.deepEqual((await call("find", { text: "Main Menu" })).structuredContent.count, 1);

await call("press", { keys: "1[enter]" });
await call("wait_for", { text: "Customer Lookup" });
await call("type", { text: "100003", clear: true });
// Enter on the lookup needs a person: declined, then accepted.
replies.push("decline");
const before = viewer.id;
const declined = await call("press", { keys: "[enter]", screen_id: before }, true);
assert.match(declined.content[0].text, /did not \(decline\)/);
assert.equal(asked.length, 1);
assert.match(asked[0], /press "\[enter\]".*rule 2: confirm keys "\[enter\]" on "Customer Lookup"/);
assert.equal((await call("screen", { full: true })).structuredContent.screen_id, before);
replies.push("accept");
await call("press", { keys: "[enter]", screen_id: before });
await call("wait_for", { text: "Customer 100003 found." });
assert.equal(asked.length, 2);

// [pf3] is denied on the menu only: here it goes back to it.
await call("press", { keys: "[pf3]" });
await call("wait_for", { text: "Main Menu" });
await call("press", { keys: "2[enter]" });
await call("wait_for", { text: "Sign On" });

const exported = await call("export_test", { format: "pytest", path: "test_agent_lookup.py" });
assert.equal(path.basename(exported.structuredContent.path.replaceAll("\\", "/")), "test_agent_lookup.py");
assert.match(exported.structuredContent.text, /os\.environ\["VELNORY_TEST_PASSWORD"\]/);
await call("export_test", { format: "vt", path: "agent_lookup.vt" });
const junit = await call("export_test", { format: "junit", path: "AgentLookupTest.java" });
assert.match(junit.structuredContent.text, /class AgentLookupTest/);
const again = await call("export_test", { format: "vt", path: "agent_lookup.vt" }, true);
assert.match(again.content[0].text, /it exists already/);
const outside = await call("export_test", { format: "vt", path: "../elsewhere.vt" }, true);
assert.match(outside.content[0].text, /within the export folder/);
await client.close();

// A client that offers no elicitation cannot confirm: refused (after the
// first has gone: the host serves one client at a time).
const confirmAll = path.join(path.dirname(policy), "confirm-every-enter.json");
writeFileSync(confirmAll, JSON.stringify({ rules: [{ action: "confirm", keys: "[enter]" }] }));
const plain = await connect(velterm, ["mcp", "--port", port, "--policy", confirmAll]);
const refused = await plain.callTool({ name: "press", arguments: { keys: "[enter]" } });
answers.push(refused);
assert.ok(refused.isError);
assert.match(refused.content[0].text, /offers no way to ask \(MCP elicitation\)/);
await plain.close();

assert.ok(!JSON.stringify(answers).includes(password), "the password is in an answer");
console.log(`policy held; ${answers.length} answers, no password in any`);
