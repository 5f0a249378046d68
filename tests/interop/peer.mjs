// A real socket.io server for the client's interoperability tests.
//
// It listens on 127.0.0.1 (port 0 unless --port=N), serves the namespaces "/" and "/team",
// and reports on stdout, one JSON object per line:
//   {"type":"listening","port":N}
//   {"type":"engine","id":...,"url":"/socket.io/?..."}          a new Engine.IO connection
//   {"type":"engineClose","id":...,"reason":...}
//   {"type":"pong","id":...}                                     a client answered a ping
//   {"type":"refused","nsp":...}                                 the middleware said no
//   {"type":"connection","nsp":...,"id":...,"query":{...},"recovered":bool}
//   {"type":"event","nsp":...,"event":...,"args":[...]}          an event from a client
//   {"type":"ack","event":...,"args":[...]}                      a client's reply
//   {"type":"disconnect","nsp":...,"id":...,"reason":...}
//   {"type":"done","seq":N,"cmd":...}                            command N has finished
//
// Commands come on stdin, one JSON object per line, and run one after the other:
//   {"cmd":"emit","nsp":"/","event":"x","args":[...]}            broadcast to the namespace
//   {"cmd":"emitWithAck","nsp":"/","event":"x","args":[...]}     to each socket, asking for a reply
//   {"cmd":"disconnectAll","nsp":"/"}                            DISCONNECT from the server side
//   {"cmd":"dropEngines"}                                        cut every connection abruptly
//   {"cmd":"stop"} / {"cmd":"listen"} / {"cmd":"restart"}        close, listen again on the same port
//   {"cmd":"exit"}
// Options: --recovery (connection-state recovery), --refuse (a middleware refuses every
// namespace connection), --ping=INTERVAL,TIMEOUT (in ms), --port=N.
// The peer ends when its stdin closes, so it never outlives the test that started it.

import { createServer } from "node:http";
import { createInterface } from "node:readline";
import { Server } from "socket.io";

const argv = process.argv.slice(2);
const recovery = argv.includes("--recovery");
const refuse = argv.includes("--refuse");
const portArg = argv.find((a) => a.startsWith("--port="));
let port = portArg ? Number(portArg.slice("--port=".length)) : 0;
const pingArg = argv.find((a) => a.startsWith("--ping="));
const ping = pingArg ? pingArg.slice("--ping=".length).split(",").map(Number) : null;

const NAMESPACES = ["/", "/team"];

function report(object) {
  process.stdout.write(`${JSON.stringify(object)}\n`);
}

let httpServer = null;
let io = null;

function attach(nsp) {
  nsp.use((socket, next) => {
    if (refuse) {
      report({ type: "refused", nsp: nsp.name });
      next(new Error("not allowed"));
    } else {
      next();
    }
  });
  nsp.on("connection", (socket) => {
    report({
      type: "connection",
      nsp: nsp.name,
      id: socket.id,
      query: socket.handshake.query,
      recovered: socket.recovered,
    });
    socket.onAny((event, ...args) => report({ type: "event", nsp: nsp.name, event, args }));
    socket.on("disconnect", (reason) =>
      report({ type: "disconnect", nsp: nsp.name, id: socket.id, reason }),
    );
  });
}

async function listen() {
  httpServer = createServer();
  io = new Server(httpServer, {
    transports: ["websocket"],
    ...(recovery ? { connectionStateRecovery: { maxDisconnectionDuration: 120000 } } : {}),
    ...(ping ? { pingInterval: ping[0], pingTimeout: ping[1] } : {}),
  });
  io.engine.on("connection", (conn) => {
    report({ type: "engine", id: conn.id, url: conn.request.url });
    conn.on("close", (reason) => report({ type: "engineClose", id: conn.id, reason }));
    conn.on("packet", (packet) => {
      if (packet.type === "pong") report({ type: "pong", id: conn.id });
    });
  });
  for (const name of NAMESPACES) attach(io.of(name));
  await new Promise((resolve, reject) => {
    httpServer.once("error", reject);
    httpServer.listen(port, "127.0.0.1", resolve);
  });
  port = httpServer.address().port;
  report({ type: "listening", port });
}

async function stop() {
  const closing = io;
  io = null;
  httpServer = null;
  await new Promise((resolve) => closing.close(() => resolve()));
}

// Resolves once every Engine.IO connection has been seen to close on this side.
async function enginesClosed() {
  while (io && io.engine.clientsCount > 0) await new Promise((resolve) => setTimeout(resolve, 5));
}

const commands = {
  async emit({ nsp = "/", event, args = [] }) {
    io.of(nsp).emit(event, ...args);
  },
  async emitWithAck({ nsp = "/", event, args = [] }) {
    for (const socket of io.of(nsp).sockets.values())
      socket.emit(event, ...args, (...reply) => report({ type: "ack", event, args: reply }));
  },
  async disconnectAll({ nsp = "/" }) {
    io.of(nsp).disconnectSockets(false);
  },
  async dropEngines() {
    for (const conn of Object.values(io.engine.clients)) conn.transport.socket.terminate();
    await enginesClosed();
  },
  stop,
  listen,
  async restart() {
    await stop();
    await listen();
  },
  async exit() {
    process.exit(0);
  },
};

let seq = 0;
let chain = Promise.resolve();
const lines = createInterface({ input: process.stdin });
lines.on("line", (line) => {
  if (!line.trim()) return;
  const n = ++seq;
  chain = chain.then(async () => {
    const command = JSON.parse(line);
    const run = commands[command.cmd];
    if (!run) throw new Error(`unknown command ${command.cmd}`);
    await run(command);
    report({ type: "done", seq: n, cmd: command.cmd });
  });
  chain.catch((err) => {
    process.stderr.write(`peer: ${err.stack ?? err}\n`);
    process.exit(3);
  });
});
lines.on("close", () => process.exit(0));

await listen();
