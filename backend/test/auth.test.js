import assert from "node:assert/strict";
import { test } from "node:test";
import { TOKEN, startBackend } from "./helpers.js";

test("a copy with the right token is accepted", async (t) => {
  const fx = await startBackend(t);
  const peer = await fx.connect();
  assert.equal(peer.socket.connected, true);
  await fx.waitForLine(new RegExp(`^connect ${peer.id} count=1$`));
});

const refusedTokens = [
  { label: "no token", token: undefined },
  { label: "empty token", token: "" },
  { label: "wrong token of the same length", token: TOKEN.replace(/.$/, (c) => (c === "0" ? "1" : "0")) },
  { label: "right token with a suffix", token: `${TOKEN}x` },
  { label: "prefix of the right token", token: TOKEN.slice(0, -1) },
  { label: "right token in another case", token: TOKEN.toUpperCase() },
];

for (const { label, token } of refusedTokens) {
  test(`refused with CONNECT_ERROR "unauthorized": ${label}`, async (t) => {
    const fx = await startBackend(t);
    const watcher = await fx.connect();
    const peer = fx.client({ token });
    await assert.rejects(peer.connected(), (err) => {
      assert.equal(err.message, "unauthorized");
      return true;
    });
    await fx.waitForLine(/^refused connection: unauthorized( |$)/);
    assert.equal(peer.socket.connected, false);
    // A refused copy is not counted and nobody hears of it.
    assert.deepEqual(watcher.received("connectionCount"), [1]);
    assert.equal(fx.backend.io.of("/").sockets.size, 1);
    if (token) {
      for (const line of fx.lines) assert.ok(!line.includes(token), `tried token logged: ${line}`);
    }
  });
}
