// The round-trip peer: the real socket.io server, sending every "echo" back to its sender.
// Prints {"port":N} once it listens on 127.0.0.1.
import http from "node:http";
import { Server } from "socket.io";

const httpServer = http.createServer();
const io = new Server(httpServer, { transports: ["websocket"] });
io.on("connection", (socket) => {
  socket.on("echo", (data) => socket.emit("echo", data));
});
httpServer.listen(0, "127.0.0.1", () => {
  console.log(JSON.stringify({ port: httpServer.address().port }));
});
process.on("SIGTERM", () => process.exit(0));
