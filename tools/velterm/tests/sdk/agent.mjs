// What the SDK tests share: a client of `velterm mcp` through the protocol's
// own TypeScript SDK, and a viewer that rebuilds the screen from answers.
import assert from "node:assert/strict";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

// A connected client of `VELTERM... ARGS...` (`velterm`: the command that
// runs velterm, in words), its tools listed (so that their output schemas
// check every answer). `capabilities` as the client offers them.
export async function connect(velterm, args, capabilities = {}, env = undefined) {
  const [command, ...words] = velterm;
  const transport = new StdioClientTransport({ command, args: [...words, ...args], stderr: "inherit", env });
  const client = new Client({ name: "velnory-test", version: "1.0.0" }, { capabilities });
  await client.connect(transport);
  await client.listTools();
  return client;
}

// The screen as an agent knows it from its answers: whole screens, changes
// since the one it has, or "unchanged".
export class Viewer {
  constructor() {
    this.id = null;
    this.rows = null;
    this.cursor = null;
  }

  take(screen) {
    if (screen.area) return;  // a part: not the whole screen
    assert.ok(!screen.left_out, "a bounded screen cannot be rebuilt");
    if (screen.rows) {
      this.rows = [...screen.rows];
    } else if (screen.changed) {
      assert.equal(screen.since, this.id, "changes since a screen the viewer does not have");
      const cols = screen.shape.cols;
      for (const { row, text } of screen.changed) this.rows[row - 1] = text.padEnd(cols, " ");
    } else {
      assert.ok(screen.unchanged, JSON.stringify(screen));
      assert.equal(screen.screen_id, this.id, "unchanged, but another screen_id");
      return;
    }
    this.id = screen.screen_id;
    this.cursor = screen.cursor;
  }
}
