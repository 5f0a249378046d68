// A copy whose connection drops for a moment gets the events it missed.
// The drop is forced on the client side (its transport is closed), and the copy
// comes back by reconnecting with the same client, which offers the session it
// had so the backend can restore it.

import assert from "node:assert/strict";
import { test } from "node:test";
import { re, record, startBackend } from "./helpers.js";

async function dropConnection(fx, peer) {
  const id = peer.id;
  const since = fx.logMark();
  peer.socket.io.engine.close();
  await fx.waitForLine(new RegExp(`^disconnect ${re(id)} reason=transport close count=`), { since });
  assert.equal(peer.socket.connected, false);
  return id;
}

test("a dropped copy gets the events it missed replayed after reconnecting", async (t) => {
  const fx = await startBackend(t);
  const a = await fx.connect();
  const b = await fx.connect();
  await a.waitFor("connectionCount", { where: (n) => n === 2 });
  const oldId = await dropConnection(fx, a);

  // While A is away.
  const sent = record({ id: "missed", duration: 900 });
  b.emit("startEvent", sent);
  b.emit("adjustTimer", { adjustmentInSeconds: 60 });
  b.emit("triggerNotification");
  await b.waitFor("playNotification");

  const since = a.mark();
  const back = a.connected();
  a.socket.connect();
  await back;
  assert.equal(a.socket.recovered, true);
  assert.equal(a.id, oldId, "the session keeps its id");
  await a.waitFor("connectionCount", { since, where: (n) => n === 2 });

  const replayed = a.events.slice(since).filter((e) => e.name !== "connectionCount");
  assert.deepEqual(replayed, [
    { name: "eventStarted", payload: sent },
    { name: "timerAdjusted", payload: { ...sent, duration: 960 } },
    { name: "playNotification", payload: {} },
  ]);
  await fx.waitForLine(new RegExp(`^connect ${re(oldId)} count=2$`), { since: 0 });
});

test("a recovered connection is not sent the running record a second time", async (t) => {
  const fx = await startBackend(t);
  const a = await fx.connect();
  a.emit("startEvent", record({ id: "before" }));
  await a.waitFor("eventStarted");
  await dropConnection(fx, a);

  const since = a.mark();
  const back = a.connected();
  a.socket.connect();
  await back;
  assert.equal(a.socket.recovered, true);
  await a.waitFor("connectionCount", { since, where: (n) => n === 1 });
  assert.deepEqual(a.received("eventStarted", since), []);
});

test("the token is checked again when a dropped copy comes back", async (t) => {
  const fx = await startBackend(t);
  const a = await fx.connect();
  await a.waitFor("connectionCount");
  await dropConnection(fx, a);

  a.socket.io.opts.query.token = "not-the-token";
  const since = fx.logMark();
  const back = a.connected();
  a.socket.connect();
  await assert.rejects(back, { message: "unauthorized" });
  await fx.waitForLine(/^refused connection: unauthorized/, { since });
  assert.equal(fx.backend.io.of("/").sockets.size, 0);
});
