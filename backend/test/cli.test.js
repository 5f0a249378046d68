// The command-line entry: where the token comes from, refusing to start
// without one, and a clean exit on SIGTERM and SIGINT.

import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { randomBytes } from "node:crypto";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";
import { io as connectSocket } from "socket.io-client";

const SERVER = fileURLToPath(new URL("../src/server.js", import.meta.url));
const ENV_TOKEN = `env-${randomBytes(12).toString("hex")}`;
const FILE_TOKEN = `file-${randomBytes(12).toString("hex")}`;

function tempDir(t) {
  const dir = mkdtempSync(join(tmpdir(), "quenmoor-backend-"));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  return dir;
}

// Runs src/server.js with only the given environment (plus PATH).
function run(t, args, env) {
  const child = spawn(process.execPath, [SERVER, ...args], {
    env: { PATH: process.env.PATH, HOST: "127.0.0.1", PORT: "0", ...env },
    stdio: ["ignore", "pipe", "pipe"],
  });
  const out = { stdout: "", stderr: "" };
  child.stdout.on("data", (chunk) => (out.stdout += chunk));
  child.stderr.on("data", (chunk) => (out.stderr += chunk));
  const exited = new Promise((resolve) =>
    child.on("exit", (code, signal) => resolve({ code, signal, ...out })),
  );
  t.after(() => {
    if (child.exitCode === null && child.signalCode === null) child.kill("SIGKILL");
  });
  const listening = new Promise((resolve, reject) => {
    child.stdout.on("data", () => {
      const match = /^listening on 127\.0\.0\.1:(\d+)$/m.exec(out.stdout);
      if (match) resolve(Number(match[1]));
    });
    exited.then((r) => reject(new Error(`exited early (${r.code}): ${r.stderr}`)));
  });
  listening.catch(() => {}); // awaited only by tests that expect the backend to start
  return { child, exited, listening };
}

function tryConnect(port, token) {
  return new Promise((resolve) => {
    const socket = connectSocket(`http://127.0.0.1:${port}`, {
      transports: ["websocket"],
      forceNew: true,
      reconnection: false,
      query: { token },
    });
    const done = (result) => {
      socket.disconnect();
      resolve(result);
    };
    socket.once("connect", () => done("connected"));
    socket.once("connect_error", (err) => done(err.message));
  });
}

for (const signal of ["SIGTERM", "SIGINT"]) {
  test(`--token-file wins over API_TOKEN, and ${signal} stops the backend with exit code 0`, async (t) => {
    const file = join(tempDir(t), "token");
    writeFileSync(file, `${FILE_TOKEN}\n`);
    const { child, exited, listening } = run(t, ["--token-file", file], { API_TOKEN: ENV_TOKEN });
    const port = await listening;

    assert.equal(await tryConnect(port, FILE_TOKEN), "connected");
    assert.equal(await tryConnect(port, ENV_TOKEN), "unauthorized");
    assert.equal(await tryConnect(port, `${FILE_TOKEN}\n`), "unauthorized");

    child.kill(signal);
    const result = await exited;
    assert.equal(result.code, 0);
    assert.match(result.stdout, /^refused connection: unauthorized/m);
    assert.match(result.stdout, /^disconnect \S+ reason=client namespace disconnect count=0$/m);
    for (const secret of [FILE_TOKEN, ENV_TOKEN]) {
      assert.ok(!result.stdout.includes(secret) && !result.stderr.includes(secret));
    }
  });
}

test("API_TOKEN alone is enough", async (t) => {
  const { child, exited, listening } = run(t, [], { API_TOKEN: ENV_TOKEN });
  const port = await listening;
  assert.equal(await tryConnect(port, ENV_TOKEN), "connected");
  child.kill("SIGTERM");
  assert.equal((await exited).code, 0);
});

const refusals = [
  { label: "no token at all", args: () => [], env: {}, message: /API_TOKEN/ },
  { label: "an empty API_TOKEN", args: () => [], env: { API_TOKEN: "" }, message: /empty/ },
  { label: "a blank API_TOKEN", args: () => [], env: { API_TOKEN: " \n" }, message: /empty/ },
  {
    label: "an empty token file, even with API_TOKEN set",
    args: (dir) => {
      writeFileSync(join(dir, "empty"), "\n");
      return ["--token-file", join(dir, "empty")];
    },
    env: { API_TOKEN: ENV_TOKEN },
    message: /empty/,
  },
  {
    label: "a token file that does not exist",
    args: (dir) => [`--token-file=${join(dir, "missing")}`],
    env: { API_TOKEN: ENV_TOKEN },
    message: /cannot read token file .*ENOENT/,
  },
  { label: "--token-file without a path", args: () => ["--token-file"], env: { API_TOKEN: ENV_TOKEN }, message: /needs a path/ },
  {
    label: "an unknown option carrying the token",
    args: () => [`--token=${ENV_TOKEN}`],
    env: { API_TOKEN: ENV_TOKEN },
    message: /unknown option: --token$/m,
  },
  { label: "a bad PORT", args: () => [], env: { API_TOKEN: ENV_TOKEN, PORT: "99999" }, message: /PORT/ },
];

for (const { label, args, env, message } of refusals) {
  test(`refuses to start with ${label}`, async (t) => {
    const { exited } = run(t, args(tempDir(t)), env);
    const result = await exited;
    assert.notEqual(result.code, 0);
    assert.match(result.stderr, message);
    assert.doesNotMatch(result.stdout, /listening on/);
    assert.ok(!`${result.stdout}${result.stderr}`.includes(ENV_TOKEN), "token printed");
  });
}
