// Command-line entry: reads the settings, starts the backend, and stops it
// cleanly on SIGINT or SIGTERM.

import { createBackend } from "./backend.js";
import { ConfigError, USAGE, loadConfig } from "./config.js";

function fail(message, code = 1) {
  process.stderr.write(`quenmoor-backend: ${message}\n`);
  process.exit(code);
}

let config;
try {
  config = loadConfig(process.argv.slice(2), process.env);
} catch (err) {
  if (err instanceof ConfigError) fail(`${err.message}\n${USAGE}`, 2);
  throw err;
}
if (config.help) {
  process.stdout.write(`${USAGE}\n`);
  process.exit(0);
}

const backend = createBackend({ token: config.token, host: config.host, port: config.port });

let stopping = false;
function shutdown(signal) {
  if (stopping) {
    // A second signal while closing: stop at once.
    process.exit(1);
  }
  stopping = true;
  console.log(`shutting down on ${signal}`);
  backend.close().then(
    () => process.exit(0),
    (err) => fail(`error while shutting down: ${err.message}`),
  );
}
process.on("SIGINT", () => shutdown("SIGINT"));
process.on("SIGTERM", () => shutdown("SIGTERM"));

try {
  await backend.listen();
} catch (err) {
  fail(`cannot listen on ${config.host}:${config.port}: ${err.code ?? err.message}`);
}
