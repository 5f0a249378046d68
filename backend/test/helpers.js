// Shared fixture: a real backend on 127.0.0.1 at a random port, clients that
// record every event they receive, a log collector that can be waited on, and
// a clock the test moves by hand.

import assert from "node:assert/strict";
import { randomBytes } from "node:crypto";
import { io as connectSocket } from "socket.io-client";
import { createBackend } from "../src/backend.js";

export const TOKEN = `tok-${randomBytes(16).toString("hex")}`;

// Longest a test waits for something that should happen; only a guard against hanging.
const WAIT_LIMIT_MS = 5000;

export function manualClock(start = 1_750_000_000_000) {
  const clock = {
    t: start,
    now: () => clock.t,
    advance(ms) {
      clock.t += ms;
    },
  };
  return clock;
}

// Resolves when check() returns something other than undefined; check is run
// now and again after every notify().
function createWaitList(describe) {
  const waiters = new Set();
  return {
    notify() {
      for (const waiter of [...waiters]) waiter.poll();
    },
    wait(check, what) {
      return new Promise((resolve, reject) => {
        const waiter = {
          poll() {
            const found = check();
            if (found === undefined) return;
            clearTimeout(waiter.timer);
            waiters.delete(waiter);
            resolve(found);
          },
        };
        waiter.timer = setTimeout(() => {
          waiters.delete(waiter);
          reject(new Error(`gave up waiting for ${what}; ${describe()}`));
        }, WAIT_LIMIT_MS);
        waiters.add(waiter);
        waiter.poll();
      });
    },
  };
}

/** A socket.io client that keeps every event it receives, in order. */
export class Peer {
  constructor(socket) {
    this.socket = socket;
    this.events = [];
    this.waits = createWaitList(() => `received ${JSON.stringify(this.names())}`);
    socket.onAny((name, payload) => {
      this.events.push({ name, payload });
      this.waits.notify();
    });
  }

  get id() {
    return this.socket.id;
  }

  emit(...args) {
    this.socket.emit(...args);
  }

  names() {
    return this.events.map((e) => e.name);
  }

  /** Index to pass as `since` for events received from now on. */
  mark() {
    return this.events.length;
  }

  /** Payloads of the events with this name, optionally only those from index `since`. */
  received(name, since = 0) {
    return this.events.slice(since).filter((e) => e.name === name).map((e) => e.payload);
  }

  /** Waits for an event with this name at index `since` or later; resolves with its payload. */
  waitFor(name, { since = 0, where = () => true } = {}) {
    return this.waits.wait(() => {
      for (let i = since; i < this.events.length; i += 1) {
        const e = this.events[i];
        if (e.name === name && where(e.payload)) return e.payload;
      }
      return undefined;
    }, `"${name}"`);
  }

  /** Waits for the client's next connect; rejects on connect_error. */
  connected() {
    return new Promise((resolve, reject) => {
      const onConnect = () => {
        this.socket.off("connect_error", onError);
        resolve(this);
      };
      const onError = (err) => {
        this.socket.off("connect", onConnect);
        reject(err);
      };
      this.socket.once("connect", onConnect);
      this.socket.once("connect_error", onError);
    });
  }

  close() {
    this.socket.disconnect();
  }
}

/**
 * Starts a backend for one test; everything is closed when the test ends, and
 * the collected log lines are checked for the token then.
 */
export async function startBackend(t, options = {}) {
  const lines = [];
  const logWaits = createWaitList(() => `log so far:\n  ${lines.join("\n  ")}`);
  const backend = createBackend({
    token: TOKEN,
    host: "127.0.0.1",
    port: 0,
    log: (line) => {
      lines.push(line);
      logWaits.notify();
    },
    ...options,
  });
  const port = await backend.listen();
  const peers = [];

  t.after(async () => {
    for (const peer of peers) peer.close();
    await backend.close();
    for (const line of lines) assert.ok(!line.includes(TOKEN), `token leaked into log: ${line}`);
  });

  const fixture = {
    backend,
    port,
    lines,

    /** Creates a client (not yet awaited). `token: undefined` sends none. */
    client(options = {}) {
      const { token, ...socketOptions } = "token" in options ? options : { ...options, token: TOKEN };
      const socket = connectSocket(`http://127.0.0.1:${port}`, {
        path: "/socket.io/",
        transports: ["websocket"],
        forceNew: true,
        reconnection: false,
        query: token === undefined ? {} : { token },
        ...socketOptions,
      });
      const peer = new Peer(socket);
      peers.push(peer);
      return peer;
    },

    /** Creates a client and waits until it is connected. */
    connect(options) {
      return fixture.client(options).connected();
    },

    /** Index to pass as `since` for log lines written from now on. */
    logMark() {
      return lines.length;
    },

    /** Waits for a log line matching the pattern, at index `since` or later; resolves with it. */
    waitForLine(pattern, { since = 0 } = {}) {
      return logWaits.wait(
        () => lines.slice(since).find((line) => pattern.test(line)),
        String(pattern),
      );
    },

    /** Log lines matching the pattern. */
    linesMatching(pattern) {
      return lines.filter((line) => pattern.test(line));
    },
  };
  return fixture;
}

/** Builds a valid record; fields can be overridden. */
export function record(overrides = {}) {
  return { id: "ev-1", name: "Raid night", duration: 600, startTime: Date.now(), ...overrides };
}

/** Escapes text for use inside a RegExp. */
export function re(text) {
  return text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}
