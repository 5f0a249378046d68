import assert from "node:assert/strict";
import { test } from "node:test";
import { re, record, startBackend } from "./helpers.js";

async function twoPeers(t, options) {
  const fx = await startBackend(t, options);
  const a = await fx.connect();
  const b = await fx.connect();
  await a.waitFor("connectionCount", { where: (n) => n === 2 });
  return { fx, a, b };
}

test("startEvent: both copies, the sender included, get the record with only its four keys", async (t) => {
  const { fx, a, b } = await twoPeers(t);
  const sent = { extra: "dropped", startTime: Date.now(), duration: 900, name: "Boss", id: "r-7" };
  const since = a.mark();
  a.emit("startEvent", sent);
  const [atA, atB] = await Promise.all([
    a.waitFor("eventStarted", { since }),
    b.waitFor("eventStarted"),
  ]);
  for (const got of [atA, atB]) {
    assert.deepEqual(Object.keys(got), ["id", "name", "duration", "startTime"]);
    assert.deepEqual(got, { id: "r-7", name: "Boss", duration: 900, startTime: sent.startTime });
  }
  assert.deepEqual(fx.backend.runningRecord(), atA);
  await fx.waitForLine(
    new RegExp(`^request startEvent from ${a.id} id=r-7 duration=900 startTime=${sent.startTime}$`),
  );
});

test("a second startEvent replaces the running record", async (t) => {
  const { fx, a, b } = await twoPeers(t);
  a.emit("startEvent", record({ id: "first" }));
  await b.waitFor("eventStarted", { where: (r) => r.id === "first" });
  b.emit("startEvent", record({ id: "second", duration: 30 }));
  await a.waitFor("eventStarted", { where: (r) => r.id === "second" });
  assert.equal(fx.backend.runningRecord().id, "second");
  assert.equal(fx.backend.runningRecord().duration, 30);
});

test("adjustTimer: +60 and -60 change the duration and everyone gets the whole record", async (t) => {
  const { fx, a, b } = await twoPeers(t);
  const start = record({ id: "adj", duration: 600 });
  a.emit("startEvent", start);
  await b.waitFor("eventStarted");

  b.emit("adjustTimer", { adjustmentInSeconds: 60 });
  const up = await b.waitFor("timerAdjusted");
  assert.deepEqual(up, { ...start, duration: 660 });
  assert.deepEqual(Object.keys(up), ["id", "name", "duration", "startTime"]);
  assert.deepEqual(await a.waitFor("timerAdjusted"), up);

  const since = a.mark();
  a.emit("adjustTimer", { adjustmentInSeconds: -60 });
  assert.deepEqual(await a.waitFor("timerAdjusted", { since }), { ...start, duration: 600 });
  await b.waitFor("timerAdjusted", { where: (r) => r.duration === 600 });
  assert.equal(fx.backend.runningRecord().duration, 600);
  await fx.waitForLine(new RegExp(`^request adjustTimer from ${b.id} adjustmentInSeconds=60$`));
  await fx.waitForLine(new RegExp(`^request adjustTimer from ${a.id} adjustmentInSeconds=-60$`));
});

test("adjustTimer refuses anything but exactly +/-60 and leaves the record alone", async (t) => {
  const { fx, a } = await twoPeers(t);
  a.emit("startEvent", record({ id: "keep", duration: 600 }));
  await a.waitFor("eventStarted");
  const bad = [
    undefined,
    null,
    60,
    "60",
    [],
    { adjustmentInSeconds: 30 },
    { adjustmentInSeconds: 120 },
    { adjustmentInSeconds: "60" },
    { adjustmentInSeconds: 60.5 },
    { adjustmentInSeconds: 60, extra: true },
    { adjustment: 60 },
    {},
  ];
  for (const payload of bad) a.emit("adjustTimer", payload);
  // A valid one afterwards: its answer comes after anything the bad ones could have caused.
  a.emit("adjustTimer", { adjustmentInSeconds: -60 });
  await a.waitFor("timerAdjusted");
  assert.deepEqual(a.received("timerAdjusted").map((r) => r.duration), [540]);
  assert.equal(fx.linesMatching(new RegExp(`^refused adjustTimer from ${a.id}: `)).length, bad.length);
});

test("adjustTimer while nothing runs is ignored", async (t) => {
  const { fx, a, b } = await twoPeers(t);
  a.emit("adjustTimer", { adjustmentInSeconds: 60 });
  await fx.waitForLine(new RegExp(`^ignored adjustTimer from ${a.id}: `));
  a.emit("abortTimer");
  await b.waitFor("timerAborted");
  assert.deepEqual(a.received("timerAdjusted"), []);
  assert.deepEqual(b.received("timerAdjusted"), []);
});

test("abortTimer clears the record and everyone gets timerAborted {}, also when nothing runs", async (t) => {
  const { fx, a, b } = await twoPeers(t);
  a.emit("startEvent", record({ id: "gone" }));
  await b.waitFor("eventStarted");
  b.emit("abortTimer", { ignored: "payload" });
  assert.deepEqual(await b.waitFor("timerAborted"), {});
  assert.deepEqual(await a.waitFor("timerAborted"), {});
  assert.equal(fx.backend.runningRecord(), null);

  const [sinceA, sinceB] = [a.mark(), b.mark()];
  a.emit("abortTimer");
  assert.deepEqual(await a.waitFor("timerAborted", { since: sinceA }), {});
  assert.deepEqual(await b.waitFor("timerAborted", { since: sinceB }), {});
  assert.equal(fx.linesMatching(/^request abortTimer from /).length, 2);

  // With the record gone, a newcomer is not told of an event.
  const late = await fx.connect();
  await late.waitFor("connectionCount");
  assert.deepEqual(late.received("eventStarted"), []);
});

test("triggerNotification: everyone gets playNotification {}", async (t) => {
  const { fx, a, b } = await twoPeers(t);
  b.emit("triggerNotification");
  assert.deepEqual(await b.waitFor("playNotification"), {});
  assert.deepEqual(await a.waitFor("playNotification"), {});
  await fx.waitForLine(new RegExp(`^request triggerNotification from ${b.id}$`));
});

const badRecords = [
  { label: "null", payload: null, reason: "record must be an object" },
  { label: "array", payload: [record()], reason: "record must be an object" },
  { label: "string", payload: JSON.stringify(record()), reason: "record must be an object" },
  { label: "number", payload: 5, reason: "record must be an object" },
  { label: "nothing", payload: undefined, reason: "record must be an object" },
  { label: "id missing", payload: record({ id: undefined }), reason: "id must be a string" },
  { label: "id a number", payload: record({ id: 7 }), reason: "id must be a string" },
  { label: "name missing", payload: record({ name: undefined }), reason: "name must be a string" },
  { label: "name an object", payload: record({ name: { text: "x" } }), reason: "name must be a string" },
  { label: "name of 101 characters", payload: record({ name: "n".repeat(101) }), reason: "name too long" },
  { label: "duration missing", payload: record({ duration: undefined }), reason: "duration must be an integer" },
  { label: "duration a string", payload: record({ duration: "600" }), reason: "duration must be an integer" },
  { label: "duration a fraction", payload: record({ duration: 1.5 }), reason: "duration must be an integer" },
  { label: "duration 0", payload: record({ duration: 0 }), reason: "duration out of range" },
  { label: "duration negative", payload: record({ duration: -60 }), reason: "duration out of range" },
  { label: "duration 86401", payload: record({ duration: 86401 }), reason: "duration out of range" },
  { label: "startTime missing", payload: record({ startTime: undefined }), reason: "startTime must be an integer" },
  { label: "startTime a string", payload: record({ startTime: String(Date.now()) }), reason: "startTime must be an integer" },
  { label: "startTime a fraction", payload: record({ startTime: Date.now() + 0.5 }), reason: "startTime must be an integer" },
  { label: "startTime past 2^53", payload: record({ startTime: 2 ** 53 }), reason: "startTime must be an integer" },
  { label: "startTime null", payload: record({ startTime: null }), reason: "startTime must be an integer" },
];

test("startEvent refuses bad records, logs the reason only, and keeps the running record", async (t) => {
  const { fx, a, b } = await twoPeers(t, { rateLimit: { max: 1000, windowMs: 10_000 } });
  a.emit("startEvent", record({ id: "running" }));
  await b.waitFor("eventStarted");

  const marker = "marker-text-that-must-not-be-logged";
  for (const { label, payload, reason } of badRecords) {
    await t.test(label, async () => {
      const since = fx.logMark();
      const sent = payload && typeof payload === "object" && !Array.isArray(payload)
        ? { ...payload, note: marker }
        : payload;
      a.emit("startEvent", sent);
      await fx.waitForLine(new RegExp(`^refused startEvent from ${a.id}: ${re(reason)}$`), { since });
    });
  }
  b.emit("abortTimer");
  await a.waitFor("timerAborted");
  assert.deepEqual(a.received("eventStarted").map((r) => r.id), ["running"]);
  assert.ok(fx.lines.every((line) => !line.includes(marker)));
});

test("startEvent accepts the edges of the valid range", async (t) => {
  const { a } = await twoPeers(t);
  const edges = [
    record({ id: "d1", duration: 1 }),
    record({ id: "dmax", duration: 86400 }),
    record({ id: "", name: "" }),
    record({ id: "n100", name: "n".repeat(100) }),
    // 100 characters outside the Basic Multilingual Plane are 200 UTF-16 units.
    record({ id: "emoji", name: "\u{1F409}".repeat(100) }),
  ];
  for (const edge of edges) {
    const since = a.mark();
    a.emit("startEvent", edge);
    assert.deepEqual(await a.waitFor("eventStarted", { since }), edge);
  }
});

test("ids that could break a log line are logged quoted on one line", async (t) => {
  const { fx, a } = await twoPeers(t);
  a.emit("startEvent", record({ id: "evil\nrequest abortTimer from x" }));
  await a.waitFor("eventStarted");
  const line = await fx.waitForLine(/^request startEvent from /);
  assert.match(line, /id="evil\\nrequest abortTimer from x" duration=/);
  assert.equal(fx.linesMatching(/^request abortTimer/).length, 0);
});

test("a late joiner gets the running record directly after connecting", async (t) => {
  const { fx, a } = await twoPeers(t);
  const sent = record({ id: "late", duration: 1200 });
  a.emit("startEvent", sent);
  await a.waitFor("eventStarted");

  const late = await fx.connect();
  await late.waitFor("connectionCount");
  assert.deepEqual(late.events.slice(0, 2), [
    { name: "eventStarted", payload: sent },
    { name: "connectionCount", payload: 3 },
  ]);
  // Those already connected are not told again.
  await a.waitFor("connectionCount", { where: (n) => n === 3 });
  assert.equal(a.received("eventStarted").length, 1);
});

test("connectionCount goes to everyone after each connect and disconnect", async (t) => {
  const fx = await startBackend(t);
  const a = await fx.connect();
  assert.equal(await a.waitFor("connectionCount"), 1);
  const b = await fx.connect();
  assert.equal(await b.waitFor("connectionCount"), 2);
  await a.waitFor("connectionCount", { where: (n) => n === 2 });
  const c = await fx.connect();
  await c.waitFor("connectionCount");
  await a.waitFor("connectionCount", { where: (n) => n === 3 });
  const since = a.mark();
  const bId = b.id;
  b.close();
  await a.waitFor("connectionCount", { since });
  await c.waitFor("connectionCount", { where: (n) => n === 2 });
  assert.deepEqual(a.received("connectionCount"), [1, 2, 3, 2]);
  assert.deepEqual(c.received("connectionCount"), [3, 2]);
  assert.ok(c.received("connectionCount").every(Number.isInteger));
  await fx.waitForLine(new RegExp(`^connect ${bId} count=2$`));
  await fx.waitForLine(new RegExp(`^disconnect ${bId} reason=client namespace disconnect count=2$`));
});
