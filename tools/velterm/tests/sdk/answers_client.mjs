// Incremental answers through the protocol's own TypeScript client: a
// session run twice on one server, once asking for full screens and once
// taking the changes; every screen rebuilt from the changes must equal the
// host's (read whole right after each step). Prints the characters the
// agent was given per step, each way. The session: sign-on, lookup and
// sign-off on the demo host (USER, PASSWORD), or an edit in vim on the vt
// host (FILE, as vim shows its name: written at the end, and back as it was).
//   node answers_client.mjs lookup PORT USER PASSWORD VELTERM...
//   node answers_client.mjs vim PORT FILE VELTERM...
import assert from "node:assert/strict";
import { connect, Viewer } from "./agent.mjs";

const [kind, port, ...rest] = process.argv.slice(2);
const [user, password] = kind === "lookup" ? rest.splice(0, 2) : [];
const [file] = kind === "vim" ? rest.splice(0, 1) : [];
const velterm = rest;
const client = await connect(velterm, ["mcp", "--port", port]);

// One step's answer: its text block is what the agent reads (and pays for).
async function step(tally, name, args) {
  const result = await client.callTool({ name, arguments: args }, undefined, { timeout: 20000 });
  assert.ok(!result.isError, `${name}: ${result.content?.[0]?.text}`);
  tally.push(result.content[0].text.length);
  return result.structuredContent;
}

// The session; `full` asks every answer for the whole screen; `viewer`
// rebuilds each screen, checked against the host's.
async function session(full, viewer) {
  return kind === "vim" ? vim(full, viewer) : lookup(full, viewer);
}

// The step `name` with `args`, its screen rebuilt and checked.
function stepper(full, viewer, tally) {
  const extra = full ? { full: true } : {};
  return async (name, args) => {
    const answer = await step(tally, name, { ...args, ...extra });
    const screen = answer.screen ?? answer;
    viewer.take(screen);
    const host = (await client.callTool({ name: "screen", arguments: { full: true } })).structuredContent;
    assert.equal(host.screen_id, screen.screen_id, `${name}: the screen moved on after the answer`);
    assert.deepEqual(viewer.rows, host.rows, `${name} ${JSON.stringify(args)}: the rebuilt screen differs`);
    assert.deepEqual(viewer.cursor, host.cursor);
    viewer.take(host);
    return screen;
  };
}

// vim redraws as it likes: each key's answer is taken once the screen has settled.
async function vim(full, viewer) {
  const tally = [];
  const act = stepper(full, viewer, tally);
  const keys = async (k) => {
    await act("press", { keys: k });
    await act("wait_for", { settled: true, quiet_ms: 300 });
  };
  await act("wait_for", { text: "line 1:" });
  for (const k of ["5G", "o", "An agent's line, typed in vim.", "[esc]", "[ctrl-f]", "/line 40[enter]", "dd", "gg", "u", "u"])
    await keys(k);
  await keys(":w[enter]");
  await act("wait_for", { text: "written" });
  return tally;
}

async function lookup(full, viewer) {
  const tally = [];
  const act = stepper(full, viewer, tally);
  let screen = await act("wait_for", { text: "Sign On" });
  screen = await act("type", { text: user, row: 6, col: 53, clear: true, screen_id: screen.screen_id });
  screen = await act("type", { text: password, row: 7, col: 53, clear: true, secret: true, screen_id: screen.screen_id });
  screen = await act("press", { keys: "[enter]", screen_id: screen.screen_id });
  screen = await act("wait_for", { text: "Main Menu" });
  screen = await act("press", { keys: "1[enter]", screen_id: screen.screen_id });
  screen = await act("wait_for", { text: "Customer Lookup" });
  screen = await act("type", { text: "100003", clear: true, screen_id: screen.screen_id });
  screen = await act("press", { keys: "[enter]", screen_id: screen.screen_id });
  screen = await act("wait_for", { text: "Customer 100003 found." });
  screen = await act("press", { keys: "[pf3]", screen_id: screen.screen_id });
  screen = await act("wait_for", { text: "Main Menu" });
  screen = await act("press", { keys: "2[enter]", screen_id: screen.screen_id });
  await act("wait_for", { text: "Sign On" });
  return tally;
}

const viewer = new Viewer();
const fullTally = await session(true, viewer);
const changesTally = await session(false, viewer);
assert.ok(viewer.rows.some((row) => row.includes(kind === "vim" ? "written" : "Sign On")));

// A part of the screen, and a bound on its characters with a note of what was left out.
const part = (await client.callTool({ name: "screen", arguments: { rows: [1, 3] } })).structuredContent;
assert.equal(part.rows.length, 3);
const bounded = (await client.callTool({ name: "screen", arguments: { full: true, max_chars: 100 } })).structuredContent;
assert.ok(bounded.rows.length < 24);
assert.match(bounded.left_out, /^rows \d+-24 \(over max_chars 100\)$/);
// Nothing changed: one line.
const same = await client.callTool({ name: "screen", arguments: {} });
const again = await client.callTool({ name: "screen", arguments: {} });
assert.match(again.content[0].text, /"unchanged":"no change"/);
assert.ok(!again.content[0].text.includes("\n") && again.content[0].text.length < 100, again.content[0].text);
if (password) assert.ok(!JSON.stringify([same, again]).includes(password));
await client.close();

const sum = (xs) => xs.reduce((a, b) => a + b, 0);
const full = sum(fullTally), changes = sum(changesTally);
console.log(`steps ${fullTally.length}: full ${full} characters (${Math.round(full / fullTally.length)} a step), ` +
  `changes ${changes} (${Math.round(changes / changesTally.length)} a step), ratio ${(changes / full).toFixed(3)}`);
