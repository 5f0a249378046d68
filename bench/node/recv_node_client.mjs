// Receive throughput of the official Node client, WebSocket transport only: a handler
// counts "item" events, the clock runs from "connect" to the last one, as in
// bench_recv_client.
//
// node recv_node_client.mjs URL EVENTS
import { io } from "socket.io-client";

const [url, eventsArg] = process.argv.slice(2);
const events = Number(eventsArg);
let start = 0n;
let received = 0;

const socket = io(url, { transports: ["websocket"], reconnection: false });
const timeout = setTimeout(() => {
  console.error("receive timed out");
  process.exit(1);
}, 120000);

socket.on("connect", () => {
  start = process.hrtime.bigint();
});
socket.on("item", () => {
  received += 1;
  if (received < events) return;
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  console.log(
    "BENCH_RESULT " + JSON.stringify({ events, seconds, events_per_s: events / seconds }),
  );
  clearTimeout(timeout);
  socket.close();
});
