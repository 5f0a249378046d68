// The reference backend, in-process, for the sound-delay benchmark: the same createBackend as
// backend/src/server.js, with a log that stamps the moment a notification goes out. The
// backend logs "request triggerNotification" right before io.emit("playNotification"), on
// the same tick, so the stamp is when the frames leave for the copies.
//
// API_TOKEN=... node sound_backend.mjs   -> prints "listening on HOST:PORT", then
//                                           "emit <CLOCK_MONOTONIC ns>" per notification
import { createBackend } from "../../backend/src/backend.js";

const backend = createBackend({
  token: process.env.API_TOKEN,
  host: "127.0.0.1",
  port: 0,
  log: (line) => {
    if (line.startsWith("request triggerNotification")) {
      console.log(`emit ${process.hrtime.bigint()}`);
    }
    if (line.startsWith("listening on ") || line.startsWith("connect ")) console.log(line);
  },
});
await backend.listen();
process.on("SIGTERM", () => backend.close().then(() => process.exit(0)));
