// Whatever a copy sends, the backend keeps running and keeps serving the others.

import assert from "node:assert/strict";
import { test } from "node:test";
import { manualClock, record, startBackend } from "./helpers.js";

function deeplyNested(depth) {
  let value = { leaf: true };
  for (let i = 0; i < depth; i += 1) value = { next: value };
  return value;
}

const names = [
  "startEvent",
  "adjustTimer",
  "abortTimer",
  "triggerNotification",
  "noSuchEvent",
  // Names that mean something to an event emitter or to a plain object.
  "error",
  "constructor",
  "__proto__",
  "hasOwnProperty",
  "toString",
  42,
];

const payloadSets = [
  { label: "no arguments", args: [] },
  { label: "null", args: [null] },
  { label: "array", args: [[1, 2, 3]] },
  { label: "string", args: ["startEvent"] },
  { label: "number", args: [-1] },
  { label: "boolean", args: [true] },
  { label: "prototype keys", args: [JSON.parse('{"__proto__": {"id": "x"}, "constructor": 1}')] },
  { label: "deeply nested object", args: [deeplyNested(500)] },
  { label: "large object", args: [Object.fromEntries(Array.from({ length: 5000 }, (_, i) => [`k${i}`, i]))] },
  { label: "extra arguments", args: [record(), { adjustmentInSeconds: 60 }, "more", 1] },
  { label: "ack callback only", args: [() => {}] },
  { label: "payload and ack callback", args: [{ adjustmentInSeconds: 60 }, () => {}] },
];

test("every handler survives any payload, and the backend keeps serving", async (t) => {
  const clock = manualClock();
  const fx = await startBackend(t, { now: clock.now, rateLimit: { max: 10_000, windowMs: 10_000 } });
  const a = await fx.connect();
  const b = await fx.connect();
  await a.waitFor("connectionCount", { where: (n) => n === 2 });

  for (const name of names) {
    for (const { args } of payloadSets) a.emit(name, ...args);
  }
  // Answered after everything above has been handled.
  a.emit("startEvent", record({ id: "still-alive" }));
  await b.waitFor("eventStarted", { where: (r) => r.id === "still-alive" });

  assert.equal(a.socket.connected, true);
  assert.deepEqual(fx.linesMatching(/^failed /), [], "no handler threw");
  // Junk never became a running record: only the real one did.
  assert.deepEqual(fx.backend.runningRecord().id, "still-alive");
  assert.deepEqual(
    b.received("eventStarted").map((r) => r.id),
    // "extra arguments" carries a valid record as its first argument.
    ["ev-1", "still-alive"],
  );
  const unknownNames = names.length - 4;
  assert.equal(fx.linesMatching(/^ignored .* unknown event$/).length, unknownNames * payloadSets.length);
});

test("a message over the size limit closes only that connection", async (t) => {
  const fx = await startBackend(t);
  const a = await fx.connect();
  const b = await fx.connect();
  await a.waitFor("connectionCount", { where: (n) => n === 2 });

  const gone = new Promise((resolve) => a.socket.once("disconnect", resolve));
  a.emit("startEvent", record({ name: "x".repeat(200_000) }));
  await gone;
  await b.waitFor("connectionCount", { where: (n) => n === 1 });

  b.emit("startEvent", record({ id: "after" }));
  assert.equal((await b.waitFor("eventStarted")).id, "after");
});

test("a flood from one copy is cut at the limit and logged once", async (t) => {
  // The clock stands still, so the whole flood falls into one window of the default limit (20).
  const fx = await startBackend(t, { now: manualClock().now });
  const a = await fx.connect();
  const b = await fx.connect();
  await a.waitFor("connectionCount", { where: (n) => n === 2 });

  for (let i = 0; i < 2000; i += 1) a.emit(i % 2 ? "abortTimer" : "triggerNotification", { i });
  const aId = a.id;
  const since = b.mark();
  a.close(); // its requests are all handled before its disconnect
  await b.waitFor("connectionCount", { since });

  const from = (pattern) => fx.linesMatching(new RegExp(`^${pattern} from ${aId}(:|$)`)).length;
  // 20 passed the limit: 10 aborts, and 10 notifications of which the window let one through.
  assert.equal(from("request abortTimer"), 10);
  assert.equal(from("request triggerNotification"), 1);
  assert.equal(from("dropped triggerNotification"), 9 + 1);
  assert.equal(fx.linesMatching(/rate limit exceeded$/).length, 1);
  assert.equal(b.received("timerAborted").length, 10);
  assert.equal(b.received("playNotification").length, 1);

  b.emit("abortTimer");
  await fx.waitForLine(new RegExp(`^request abortTimer from ${b.id}$`));
});
