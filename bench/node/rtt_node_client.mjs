// Event round trip through the official Node client, WebSocket transport only, the same
// loop as bench_rtt_client: one "echo" in flight, emit to handler is one sample.
//
// node rtt_node_client.mjs URL ROUND_TRIPS WARM_UP
import { io } from "socket.io-client";

const [url, countArg, warmUpArg] = process.argv.slice(2);
const count = Number(countArg);
const warmUp = Number(warmUpArg);
const samples = [];
let sent = 0;
let sentAt = 0n;

const socket = io(url, { transports: ["websocket"], reconnection: false });
const timeout = setTimeout(() => {
  console.error("round trips timed out");
  process.exit(1);
}, 60000);

function sendNext() {
  sent += 1;
  sentAt = process.hrtime.bigint();
  socket.emit("echo", { seq: sent });
}

function percentile(sorted, p) {
  const rank = Math.ceil((p / 100) * sorted.length);
  return sorted[Math.min(Math.max(rank, 1), sorted.length) - 1];
}

socket.on("connect", () => {
  if (sent === 0) sendNext();
});
socket.on("echo", (data) => {
  const now = process.hrtime.bigint();
  if (data?.seq !== sent) {
    console.error("echo does not match the event in flight");
    process.exit(1);
  }
  if (sent > warmUp) samples.push(Number(now - sentAt) / 1000);
  if (sent === warmUp + count) {
    const mean = samples.reduce((a, b) => a + b, 0) / samples.length;
    samples.sort((a, b) => a - b);
    console.log(
      "BENCH_RESULT " +
        JSON.stringify({
          round_trips: count,
          p50_us: percentile(samples, 50),
          p99_us: percentile(samples, 99),
          mean_us: mean,
        }),
    );
    clearTimeout(timeout);
    socket.close();
    return;
  }
  sendNext();
});
