// The receive-throughput peer: speaks just enough Engine.IO for a client to connect (the
// open packet, then the CONNECT answer once the client's CONNECT arrives) and then pushes
// EVENTS pre-encoded "item" frames as fast as the socket takes them. The WebSocket frames
// are encoded once, before any client comes, and written to the TCP socket as one buffer,
// so the peer does next to no work per event.
//
// node push_peer.mjs EVENTS   -> prints {"port":N}
import { WebSocketServer } from "ws";

const events = Number(process.argv[2]);
const item =
  '42["item",{"id":"sammel","name":"Sammel","duration":720,"startTime":1700000000000}]';
const connectAnswer = '40{"sid":"x"}';

// One unmasked server-to-client text frame, FIN set.
function textFrame(text) {
  const payload = Buffer.from(text, "utf8");
  if (payload.length > 125) throw new Error("frames here are short");
  return Buffer.concat([Buffer.from([0x81, payload.length]), payload]);
}

const itemFrame = textFrame(item);
const burst = Buffer.alloc(textFrame(connectAnswer).length + itemFrame.length * events);
let offset = textFrame(connectAnswer).copy(burst, 0);
for (let i = 0; i < events; i += 1) offset += itemFrame.copy(burst, offset);

const server = new WebSocketServer({ host: "127.0.0.1", port: 0, perMessageDeflate: false });
server.on("connection", (ws) => {
  ws.send(
    '0{"sid":"x","upgrades":[],"pingInterval":25000,"pingTimeout":20000,"maxPayload":1000000}',
  );
  ws.on("message", (data, isBinary) => {
    if (isBinary || !data.toString().startsWith("40")) return;
    // Straight to the TCP socket: ws has written the open packet already, and nothing else
    // of ours goes through it, so the order of frames on the wire stays right.
    ws._socket.write(burst);
  });
  ws.on("error", () => {});
});
server.on("listening", () => {
  console.log(JSON.stringify({ port: server.address().port, frame_bytes: itemFrame.length }));
});
process.on("SIGTERM", () => process.exit(0));
