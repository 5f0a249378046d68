// The shared backend of one Quenmoor App group.
//
// Every running copy of the app connects here over Socket.IO (WebSocket only).
// The backend keeps the group's one running event record, relays timer and
// notification requests to all copies, and tells everyone how many copies are
// connected. All state lives in this process.

import { createHash, timingSafeEqual } from "node:crypto";
import { createServer } from "node:http";
import { Server } from "socket.io";

export const DEFAULT_HOST = "127.0.0.1";
export const DEFAULT_PORT = 3009;

const MAX_NAME_LENGTH = 100; // in characters (Unicode code points)
const MIN_DURATION_S = 1;
const MAX_DURATION_S = 86400;
const START_TIME_TOLERANCE_MS = 5 * 60 * 1000;
const ADJUSTMENT_KEY = "adjustmentInSeconds";
const ALLOWED_ADJUSTMENTS_S = [60, -60];
// setTimeout cannot wait longer than this; longer waits are done in steps.
const MAX_TIMER_DELAY_MS = 2 ** 31 - 1;
// Records are a few hundred bytes; anything far larger is not a real request.
const MAX_MESSAGE_BYTES = 100_000;
// Unknown event names are logged, but only a short, quoted prefix of them.
const MAX_LOGGED_NAME = 40;

const KNOWN_EVENTS = ["startEvent", "adjustTimer", "abortTimer", "triggerNotification"];

function sha256(text) {
  return createHash("sha256").update(text, "utf8").digest();
}

function isPlainObject(value) {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return false;
  const proto = Object.getPrototypeOf(value);
  return proto === Object.prototype || proto === null;
}

function ownValue(object, key) {
  return Object.prototype.hasOwnProperty.call(object, key) ? object[key] : undefined;
}

// Checks a startEvent payload. Returns { record } built from exactly the four
// known keys, or { reason } saying what is wrong without quoting any value.
export function parseRecord(payload) {
  if (!isPlainObject(payload)) return { reason: "record must be an object" };
  const id = ownValue(payload, "id");
  const name = ownValue(payload, "name");
  const duration = ownValue(payload, "duration");
  const startTime = ownValue(payload, "startTime");
  if (typeof id !== "string") return { reason: "id must be a string" };
  if (typeof name !== "string") return { reason: "name must be a string" };
  if (Array.from(name).length > MAX_NAME_LENGTH) return { reason: "name too long" };
  if (!Number.isInteger(duration)) return { reason: "duration must be an integer" };
  if (duration < MIN_DURATION_S || duration > MAX_DURATION_S) {
    return { reason: "duration out of range" };
  }
  if (!Number.isSafeInteger(startTime)) return { reason: "startTime must be an integer" };
  return { record: { id, name, duration, startTime } };
}

// Checks an adjustTimer payload: exactly { adjustmentInSeconds: 60 | -60 }.
export function parseAdjustment(payload) {
  if (!isPlainObject(payload)) return { reason: "adjustment must be an object" };
  const keys = Object.keys(payload);
  if (keys.length !== 1 || keys[0] !== ADJUSTMENT_KEY) {
    return { reason: `adjustment must have only ${ADJUSTMENT_KEY}` };
  }
  const seconds = payload[ADJUSTMENT_KEY];
  if (!ALLOWED_ADJUSTMENTS_S.includes(seconds)) {
    return { reason: `${ADJUSTMENT_KEY} must be 60 or -60` };
  }
  return { seconds };
}

// Ids are short strings and are logged as they are; anything that could break
// a log line or make it long is logged JSON-quoted and cut.
function logId(id) {
  if (/^[A-Za-z0-9._:@-]{1,64}$/.test(id)) return id;
  const cut = Array.from(id).slice(0, 64).join("");
  return JSON.stringify(cut) + (cut.length < id.length ? "..." : "");
}

function logEventName(event) {
  if (KNOWN_EVENTS.includes(event)) return event;
  return JSON.stringify(String(event).slice(0, MAX_LOGGED_NAME));
}

// Fixed-window request counter for one connection. Returns "allow", or "drop"
// for a request over the limit; the first drop of each window is reported as
// "first-drop" so that only it gets logged.
function createRateLimiter({ max, windowMs }, now) {
  let windowStart = -Infinity;
  let count = 0;
  let dropSeen = false;
  return function take() {
    const t = now();
    // A clock that jumped backwards starts a fresh window too.
    if (t - windowStart >= windowMs || t < windowStart) {
      windowStart = t;
      count = 0;
      dropSeen = false;
    }
    count += 1;
    if (count <= max) return "allow";
    if (dropSeen) return "drop";
    dropSeen = true;
    return "first-drop";
  };
}

export function createBackend({
  token,
  host = DEFAULT_HOST,
  port = DEFAULT_PORT,
  now = Date.now,
  log = (line) => console.log(line),
  rateLimit = { max: 20, windowMs: 10_000 },
  notifyIntervalMs = 2000,
  recoveryMs = 120_000,
} = {}) {
  if (typeof token !== "string" || token.length === 0) {
    throw new Error("an API token is required");
  }
  const tokenDigest = sha256(token);
  const tokenMatches = (given) =>
    typeof given === "string" && timingSafeEqual(sha256(given), tokenDigest);

  const httpServer = createServer((req, res) => {
    // Socket.IO answers its own path; there is nothing else here.
    res.writeHead(404, { "content-type": "text/plain" }).end("not found\n");
  });
  const io = new Server(httpServer, {
    path: "/socket.io/",
    transports: ["websocket"],
    serveClient: false,
    maxHttpBufferSize: MAX_MESSAGE_BYTES,
    connectionStateRecovery: {
      maxDisconnectionDuration: recoveryMs,
      // The token is checked again when a dropped copy comes back.
      skipMiddlewares: false,
    },
  });
  const namespace = io.of("/");

  // The running record, or null. Its key order is id, name, duration, startTime.
  let running = null;
  let endTimer = null;
  let lastNotificationAt = null;
  let boundPort = null;

  const endsAt = (record) => record.startTime + record.duration * 1000;
  const copyOf = (record) => ({ ...record });

  function clearEndTimer() {
    if (endTimer !== null) {
      clearTimeout(endTimer);
      endTimer = null;
    }
  }

  // The copies end the event on their own, so nothing is sent here.
  function endRunning() {
    log(`event ended id=${logId(running.id)}`);
    running = null;
    clearEndTimer();
  }

  function expireIfDue() {
    if (running !== null && now() >= endsAt(running)) endRunning();
  }

  // (Re)arms the end-of-time timer for the running record. An event whose time
  // is already up ends at once. When the timer fires early by our clock (long
  // waits are split, or the clock was moved), it re-arms itself.
  function scheduleEnd() {
    clearEndTimer();
    if (running === null) return;
    const remaining = endsAt(running) - now();
    if (remaining <= 0) {
      endRunning();
      return;
    }
    endTimer = setTimeout(() => {
      endTimer = null;
      expireIfDue();
      scheduleEnd();
    }, Math.min(remaining, MAX_TIMER_DELAY_MS));
    endTimer.unref();
  }

  const handlers = new Map([
    [
      "startEvent",
      (socket, payload) => {
        const { record, reason } = parseRecord(payload);
        if (!record) {
          log(`refused startEvent from ${socket.id}: ${reason}`);
          return;
        }
        const t = now();
        if (Math.abs(record.startTime - t) > START_TIME_TOLERANCE_MS) record.startTime = t;
        running = record;
        log(
          `request startEvent from ${socket.id} id=${logId(record.id)} ` +
            `duration=${record.duration} startTime=${record.startTime}`,
        );
        io.emit("eventStarted", copyOf(record));
        scheduleEnd();
      },
    ],
    [
      "adjustTimer",
      (socket, payload) => {
        const { seconds, reason } = parseAdjustment(payload);
        if (seconds === undefined) {
          log(`refused adjustTimer from ${socket.id}: ${reason}`);
          return;
        }
        expireIfDue();
        if (running === null) {
          log(`ignored adjustTimer from ${socket.id}: no event running`);
          return;
        }
        running.duration += seconds;
        log(`request adjustTimer from ${socket.id} ${ADJUSTMENT_KEY}=${seconds}`);
        io.emit("timerAdjusted", copyOf(running));
        // A duration adjusted to 0 or below ends the event right here.
        scheduleEnd();
      },
    ],
    [
      "abortTimer",
      (socket) => {
        log(`request abortTimer from ${socket.id}`);
        running = null;
        clearEndTimer();
        io.emit("timerAborted", {});
      },
    ],
    [
      "triggerNotification",
      (socket) => {
        const t = now();
        if (
          lastNotificationAt !== null &&
          t >= lastNotificationAt &&
          t - lastNotificationAt < notifyIntervalMs
        ) {
          log(`dropped triggerNotification from ${socket.id}: notification already sent`);
          return;
        }
        lastNotificationAt = t;
        log(`request triggerNotification from ${socket.id}`);
        io.emit("playNotification", {});
      },
    ],
  ]);

  // Every incoming request of a connection passes through here, synchronously
  // and in arrival order. Requests are never handed on to socket.io's own event
  // emitter, so a client-sent name such as "error" cannot reach a listener.
  function handleRequest(socket, takeRequest, packet) {
    const [event, payload] = Array.isArray(packet) ? packet : [];
    const shownEvent = logEventName(event);
    try {
      const verdict = takeRequest();
      if (verdict !== "allow") {
        if (verdict === "first-drop") {
          log(`dropped ${shownEvent} from ${socket.id}: rate limit exceeded`);
        }
        return;
      }
      const handler = handlers.get(event);
      if (handler === undefined) {
        log(`ignored ${shownEvent} from ${socket.id}: unknown event`);
        return;
      }
      handler(socket, payload);
    } catch (err) {
      // Not expected; the message could carry payload text, so only the type is logged.
      log(`failed ${shownEvent} from ${socket.id}: internal error (${err?.name ?? "unknown"})`);
    }
  }

  io.use((socket, next) => {
    if (tokenMatches(socket.handshake.query?.token)) {
      next();
      return;
    }
    log(`refused connection: unauthorized from ${socket.handshake.address}`);
    next(new Error("unauthorized"));
  });

  io.on("connection", (socket) => {
    const takeRequest = createRateLimiter(rateLimit, now);
    socket.use((packet) => handleRequest(socket, takeRequest, packet));

    socket.on("disconnect", (reason) => {
      const count = namespace.sockets.size;
      log(`disconnect ${socket.id} reason=${reason} count=${count}`);
      io.emit("connectionCount", count);
    });

    const count = namespace.sockets.size;
    log(`connect ${socket.id} count=${count}`);
    expireIfDue();
    // A recovered connection gets the events it missed replayed instead.
    if (running !== null && !socket.recovered) socket.emit("eventStarted", copyOf(running));
    io.emit("connectionCount", count);
  });

  return {
    io,
    httpServer,

    /** Starts listening; resolves with the bound port. */
    listen() {
      return new Promise((resolve, reject) => {
        const onError = (err) => reject(err);
        httpServer.once("error", onError);
        httpServer.listen(port, host, () => {
          httpServer.off("error", onError);
          boundPort = httpServer.address().port;
          log(`listening on ${host}:${boundPort}`);
          resolve(boundPort);
        });
      });
    },

    /** Disconnects every copy and stops listening. */
    async close() {
      clearEndTimer();
      await io.close();
    },

    /** The bound port, or null before listen() resolved. */
    get port() {
      return boundPort;
    },

    /** A copy of the running record, or null when no event runs. */
    runningRecord() {
      expireIfDue();
      return running === null ? null : copyOf(running);
    },
  };
}
