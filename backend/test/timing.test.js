// Rules that depend on the clock: the 5-minute startTime rule, the end of an
// event's time, the notification window and the per-connection rate limit.
// All use a clock the test moves by hand, except the one check of the real timer.

import assert from "node:assert/strict";
import { test } from "node:test";
import { manualClock, record, startBackend } from "./helpers.js";

async function withClock(t, options = {}) {
  const clock = manualClock();
  const fx = await startBackend(t, { now: clock.now, ...options });
  const a = await fx.connect();
  const b = await fx.connect();
  await a.waitFor("connectionCount", { where: (n) => n === 2 });
  return { clock, fx, a, b };
}

const startTimeCases = [
  { label: "the backend's own time", offset: 0, kept: true },
  { label: "exactly 5 minutes ahead", offset: 300_000, kept: true },
  { label: "exactly 5 minutes behind", offset: -300_000, kept: true },
  { label: "4 minutes behind", offset: -240_000, kept: true },
  { label: "1 ms more than 5 minutes ahead", offset: 300_001, kept: false },
  { label: "1 ms more than 5 minutes behind", offset: -300_001, kept: false },
  { label: "a day ahead", offset: 86_400_000, kept: false },
  { label: "the epoch", offset: -manualClock().t, kept: false },
];

test("startTime more than 5 minutes off the backend's clock is replaced by it", async (t) => {
  const { clock, fx, a, b } = await withClock(t);
  for (const { label, offset, kept } of startTimeCases) {
    await t.test(label, async () => {
      const sent = record({ id: "st", duration: 3600, startTime: clock.t + offset });
      const expected = kept ? sent.startTime : clock.t;
      const [sinceA, sinceB, sinceLog] = [a.mark(), b.mark(), fx.logMark()];
      a.emit("startEvent", sent);
      assert.equal((await a.waitFor("eventStarted", { since: sinceA })).startTime, expected);
      assert.equal((await b.waitFor("eventStarted", { since: sinceB })).startTime, expected);
      assert.equal(fx.backend.runningRecord().startTime, expected);
      await fx.waitForLine(
        new RegExp(`^request startEvent from ${a.id} id=st duration=3600 startTime=${expected}$`),
        { since: sinceLog },
      );
      clock.advance(1234); // a different "now" for the next case
    });
  }
});

test("the record ends when its time is up, counted from the adjusted duration", async (t) => {
  const { clock, fx, a } = await withClock(t);
  a.emit("startEvent", record({ id: "timed", duration: 10, startTime: clock.t }));
  await a.waitFor("eventStarted");
  a.emit("adjustTimer", { adjustmentInSeconds: 60 });
  await a.waitFor("timerAdjusted");

  clock.advance(69_999);
  const early = await fx.connect();
  await early.waitFor("connectionCount");
  assert.deepEqual(early.received("eventStarted").map((r) => r.duration), [70]);
  assert.equal(fx.linesMatching(/^event ended/).length, 0);

  clock.advance(1);
  const since = a.mark();
  const late = await fx.connect();
  await late.waitFor("connectionCount");
  assert.equal(late.events[0].name, "connectionCount", "no eventStarted after the end");
  assert.deepEqual(late.received("eventStarted"), []);
  assert.equal(fx.backend.runningRecord(), null);
  await fx.waitForLine(/^event ended id=timed$/);

  // The end is silent: the copies end the event themselves.
  await a.waitFor("connectionCount", { since });
  assert.deepEqual(a.names().slice(since), ["connectionCount"]);

  a.emit("adjustTimer", { adjustmentInSeconds: 60 });
  await fx.waitForLine(new RegExp(`^ignored adjustTimer from ${a.id}: no event running$`));
});

test("a duration adjusted to 0 ends the event at once", async (t) => {
  const { clock, fx, a, b } = await withClock(t);
  a.emit("startEvent", record({ id: "zero", duration: 60, startTime: clock.t }));
  await a.waitFor("eventStarted");
  b.emit("adjustTimer", { adjustmentInSeconds: -60 });
  assert.equal((await a.waitFor("timerAdjusted")).duration, 0);
  await fx.waitForLine(/^event ended id=zero$/);
  assert.equal(fx.backend.runningRecord(), null);
  const late = await fx.connect();
  await late.waitFor("connectionCount");
  assert.deepEqual(late.received("eventStarted"), []);
});

test("a record whose time is already up when it arrives ends at once", async (t) => {
  const { clock, fx, a } = await withClock(t);
  a.emit("startEvent", record({ id: "past", duration: 60, startTime: clock.t - 120_000 }));
  assert.equal((await a.waitFor("eventStarted")).startTime, clock.t - 120_000);
  await fx.waitForLine(/^event ended id=past$/);
  assert.equal(fx.backend.runningRecord(), null);
});

test("the end-of-time timer clears the record on the real clock", async (t) => {
  const fx = await startBackend(t);
  const a = await fx.connect();
  await a.waitFor("connectionCount");
  // 60 s event that started 59.8 s ago: it ends about 200 ms from now.
  a.emit("startEvent", record({ id: "real", duration: 60, startTime: Date.now() - 59_800 }));
  await a.waitFor("eventStarted");
  await fx.waitForLine(/^event ended id=real$/);

  const since = a.mark();
  const late = await fx.connect();
  await late.waitFor("connectionCount");
  assert.deepEqual(late.received("eventStarted"), []);
  await a.waitFor("connectionCount", { since });
  assert.deepEqual(a.names().slice(since), ["connectionCount"]);
});

test("playNotification goes out at most once per 2 seconds for the whole group", async (t) => {
  const { clock, fx, a, b } = await withClock(t);
  const steps = [
    { who: a, advance: 0, sent: true },
    { who: b, advance: 0, sent: false }, // another copy, same window
    { who: a, advance: 1999, sent: false },
    { who: b, advance: 1, sent: true }, // 2000 ms after the first
    { who: b, advance: 500, sent: false },
    { who: a, advance: 5000, sent: true },
  ];
  for (const { who, advance, sent } of steps) {
    clock.advance(advance);
    const since = fx.logMark();
    who.emit("triggerNotification");
    const outcome = sent ? "request" : "dropped";
    await fx.waitForLine(new RegExp(`^${outcome} triggerNotification from ${who.id}`), { since });
  }
  // Nothing that was dropped went out: a barrier after the last accepted one.
  a.emit("abortTimer");
  await b.waitFor("timerAborted");
  assert.equal(b.received("playNotification").length, steps.filter((s) => s.sent).length);
  await a.waitFor("timerAborted");
  assert.equal(a.received("playNotification").length, steps.filter((s) => s.sent).length);
});

test("the rate limit is per connection, drops the excess and logs the first drop of a window", async (t) => {
  const { clock, fx, a, b } = await withClock(t, { rateLimit: { max: 3, windowMs: 10_000 } });
  const requestsFromA = new RegExp(`^request abortTimer from ${a.id}$`);
  const dropsFromA = new RegExp(`^dropped .* from ${a.id}: rate limit exceeded$`);

  // Window 1: three pass, the fourth is dropped (and it is the one logged).
  for (let i = 0; i < 4; i += 1) a.emit("abortTimer");
  await fx.waitForLine(dropsFromA);
  // The other copy has its own allowance.
  b.emit("abortTimer");
  await fx.waitForLine(new RegExp(`^request abortTimer from ${b.id}$`));

  // Window 2: unknown names count too.
  clock.advance(10_000);
  let since = fx.logMark();
  for (let i = 0; i < 3; i += 1) a.emit("noSuchEvent", { i });
  a.emit("abortTimer");
  await fx.waitForLine(dropsFromA, { since });

  // Window 3: two dropped, one line. Disconnecting flushes A's requests in order.
  clock.advance(10_000);
  since = fx.logMark();
  for (let i = 0; i < 5; i += 1) a.emit("abortTimer");
  const bSince = b.mark();
  const aId = a.id;
  a.close();
  await fx.waitForLine(new RegExp(`^disconnect ${aId} `), { since });
  await b.waitFor("connectionCount", { since: bSince });

  assert.equal(fx.linesMatching(requestsFromA).length, 3 + 0 + 3);
  assert.equal(fx.linesMatching(dropsFromA).length, 3);
  assert.equal(fx.linesMatching(new RegExp(`^ignored "noSuchEvent" from ${aId}: unknown event$`)).length, 3);
  // Only accepted requests were answered.
  assert.equal(b.received("timerAborted").length, 3 + 1 + 3);
});
