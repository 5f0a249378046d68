// Runs every benchmark, each comparison in the same run with alternating rounds, and prints
// one JSON line per benchmark; the lines also go to BUILD/bench-results.jsonl and a table
// to BUILD/bench-results.md. scripts/bench builds first and calls this.
//
// node bench/run.mjs [--build DIR] [--rounds N] [--only NAME[,NAME...]] [--idle-seconds S]

import { spawn } from "node:child_process";
import crypto from "node:crypto";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { io } from "socket.io-client";

const benchDir = path.dirname(fileURLToPath(import.meta.url));
const root = path.dirname(benchDir);

const options = { build: path.join(root, "build-bench"), rounds: 5, only: null, idleSeconds: 60 };
for (let i = 2; i < process.argv.length; i += 1) {
  const arg = process.argv[i];
  const value = () => {
    i += 1;
    if (i >= process.argv.length) throw new Error(`${arg} needs a value`);
    return process.argv[i];
  };
  if (arg === "--build") options.build = path.resolve(value());
  else if (arg === "--rounds") options.rounds = Number(value());
  else if (arg === "--only") options.only = value().split(",");
  else if (arg === "--idle-seconds") options.idleSeconds = Number(value());
  else throw new Error(`unknown argument ${arg}`);
}

const binDir = path.join(options.build, "bench");
const bin = (name) => path.join(binDir, name);
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "quenmoor-bench-"));
const children = new Set();

// Every child of ours goes when the driver goes, however it goes.
function cleanUp() {
  for (const child of children) child.kill("SIGKILL");
  fs.rmSync(scratch, { recursive: true, force: true });
}
process.on("exit", cleanUp);
for (const signal of ["SIGINT", "SIGTERM"]) process.on(signal, () => process.exit(130));

// Without a display of its own, every Qt program here draws offscreen, and nothing touches
// the user's folders.
const home = path.join(scratch, "home");
fs.mkdirSync(path.join(home, "config"), { recursive: true });
const qtEnv = {
  ...process.env,
  QT_QPA_PLATFORM: "offscreen",
  HOME: home,
  XDG_CONFIG_HOME: path.join(home, "config"),
  XDG_RUNTIME_DIR: scratch,
};

// ---------------------------------------------------------------------------- helpers

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
const round = (value, digits = 1) => Number(value.toFixed(digits));

// Runs a program to its end and returns the object of its BENCH_RESULT line.
function runForResult(command, args, { env = qtEnv, timeoutMs = 120000 } = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(command, args, { env, stdio: ["ignore", "pipe", "pipe"] });
    children.add(child);
    let stdout = "";
    let stderr = "";
    child.stdout.on("data", (chunk) => (stdout += chunk));
    child.stderr.on("data", (chunk) => (stderr += chunk));
    const timer = setTimeout(() => child.kill("SIGKILL"), timeoutMs);
    child.on("close", (code, signal) => {
      clearTimeout(timer);
      children.delete(child);
      const line = stdout.split("\n").find((l) => l.startsWith("BENCH_RESULT "));
      if (code !== 0 || !line) {
        reject(
          new Error(
            `${path.basename(command)} ${args.join(" ")} ended with ${signal ?? code} ` +
              `and no result\n${stderr.slice(-2000)}`,
          ),
        );
        return;
      }
      resolve(JSON.parse(line.slice("BENCH_RESULT ".length)));
    });
  });
}

// Starts a long-running process and waits for the first stdout line that matches.
function startProcess(command, args, { env = qtEnv, ready, cwd } = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(command, args, { env, cwd, stdio: ["ignore", "pipe", "pipe"] });
    children.add(child);
    let stdout = "";
    let stderr = "";
    let settled = false;
    const timer = setTimeout(() => {
      if (settled) return;
      settled = true;
      reject(new Error(`${path.basename(command)} did not get ready\n${stdout}\n${stderr}`));
    }, 20000);
    child.stdout.on("data", (chunk) => {
      stdout += chunk;
      const match = stdout.split("\n").find((l) => ready.test(l));
      if (match && !settled) {
        settled = true;
        clearTimeout(timer);
        resolve({ child, line: match, output: () => stdout, errors: () => stderr });
      }
    });
    child.stderr.on("data", (chunk) => (stderr += chunk));
    child.on("close", (code) => {
      children.delete(child);
      if (!settled) {
        settled = true;
        clearTimeout(timer);
        reject(new Error(`${path.basename(command)} ended with ${code}\n${stdout}\n${stderr}`));
      }
    });
  });
}

function stopProcess(handle) {
  return new Promise((resolve) => {
    if (handle.child.exitCode !== null || handle.child.signalCode !== null) return resolve();
    handle.child.once("close", resolve);
    handle.child.kill("SIGTERM");
    setTimeout(() => handle.child.kill("SIGKILL"), 5000).unref();
  });
}

// Progress on standard error, so standard output holds the result lines alone.
const started = performance.now();
const note = (text) => process.stderr.write(`bench [${((performance.now() - started) / 1000).toFixed(1)} s] ${text}\n`);

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const results = [];
function report(result) {
  // Other work on the machine shows in every figure; the load says how much there was.
  result.load_average_1min = round(os.loadavg()[0], 2);
  results.push(result);
  console.log(JSON.stringify(result));
}

// ---------------------------------------------------------------------------- 1. round trip

async function eventRoundTrip() {
  const count = 5000;
  const warmUp = 500;
  const server = await startProcess("node", [path.join(benchDir, "node/echo_server.mjs")], {
    env: process.env,
    ready: /^\{"port"/,
  });
  const url = `http://127.0.0.1:${JSON.parse(server.line).port}`;
  const ours = [];
  const node = [];
  // Twice the rounds: one run takes a second, and the figures move with the machine's load.
  const rounds = options.rounds * 2;
  try {
    for (let r = 0; r < rounds; r += 1) {
      const runOurs = async () => ours.push(await runForResult(bin("bench_rtt_client"), [url, count, warmUp]));
      const runNode = async () =>
        node.push(
          await runForResult("node", [path.join(benchDir, "node/rtt_node_client.mjs"), url, count, warmUp], {
            env: process.env,
          }),
        );
      // Alternating who goes first, so neither always meets a fresher server.
      if (r % 2 === 0) {
        await runOurs();
        await runNode();
      } else {
        await runNode();
        await runOurs();
      }
    }
  } finally {
    await stopProcess(server);
  }
  const summary = (runs) => ({
    p50_us: round(median(runs.map((s) => s.p50_us))),
    p99_us: round(median(runs.map((s) => s.p99_us))),
    rounds_p50_us: runs.map((s) => round(s.p50_us)),
    rounds_p99_us: runs.map((s) => round(s.p99_us)),
  });
  const oursSummary = summary(ours);
  const nodeSummary = summary(node);
  // The latency on this machine moves in steps with the load of the other core (an idle core
  // wakes late), and such a step can come in the middle of a run. The two runs of one round
  // meet the same conditions, so the target is judged on the median of the rounds' own
  // ratios; the ratio of the medians is given as well.
  const pairedP50 = median(ours.map((o, i) => o.p50_us / node[i].p50_us));
  const pairedP99 = median(ours.map((o, i) => o.p99_us / node[i].p99_us));
  report({
    benchmark: "event_round_trip",
    round_trips: count,
    warm_up: warmUp,
    rounds,
    ours: oursSummary,
    node_client: nodeSummary,
    ratio_p50: round(pairedP50, 2),
    ratio_p99: round(pairedP99, 2),
    ratio_of_medians_p50: round(oursSummary.p50_us / nodeSummary.p50_us, 2),
    ratio_of_medians_p99: round(oursSummary.p99_us / nodeSummary.p99_us, 2),
    target: "our p50 <= Node client p50 (median of the per-round ratios <= 1)",
    met: pairedP50 <= 1,
  });
}

// ---------------------------------------------------------------------------- 2. throughput

async function receiveThroughput() {
  const events = 1000000;
  const peer = await startProcess("node", [path.join(benchDir, "node/push_peer.mjs"), String(events)], {
    env: process.env,
    ready: /^\{"port"/,
  });
  const url = `http://127.0.0.1:${JSON.parse(peer.line).port}`;
  const runs = { ours: [], bare: [], parse: [], node: [] };
  const programs = {
    ours: () => runForResult(bin("bench_recv_client"), [url, events]),
    bare: () => runForResult(bin("bench_recv_bare"), [url, events]),
    parse: () => runForResult(bin("bench_recv_bare"), [url, events, "parse"]),
    node: () =>
      runForResult("node", [path.join(benchDir, "node/recv_node_client.mjs"), url, events], { env: process.env }),
  };
  const order = ["ours", "bare", "parse", "node"];
  try {
    for (let r = 0; r < options.rounds; r += 1) {
      // Each round starts with the next one of the three.
      for (let k = 0; k < order.length; k += 1) {
        const name = order[(r + k) % order.length];
        runs[name].push(await programs[name]());
      }
    }
  } finally {
    await stopProcess(peer);
  }
  const rate = (name) => Math.round(median(runs[name].map((s) => s.events_per_s)));
  const rounds = (name) => runs[name].map((s) => Math.round(s.events_per_s));
  const ours = rate("ours");
  const bare = rate("bare");
  const node = rate("node");
  const parse = rate("parse");
  report({
    benchmark: "receive_throughput",
    events,
    rounds: options.rounds,
    ours: { events_per_s: ours, rounds_events_per_s: rounds("ours") },
    bare_qwebsocket: { events_per_s: bare, rounds_events_per_s: rounds("bare") },
    bare_qwebsocket_json_parse: { events_per_s: parse, rounds_events_per_s: rounds("parse") },
    node_client: { events_per_s: node, rounds_events_per_s: rounds("node") },
    ratio_to_bare: round(ours / bare, 3),
    ratio_to_bare_json_parse: round(ours / parse, 3),
    ratio_to_node: round(ours / node, 2),
    target: "ours >= 0.9 x bare QWebSocket",
    met: ours >= 0.9 * bare,
  });
}

// ---------------------------------------------------------------------------- 3. start-up

async function startUp() {
  // The app as it ships: its executable beside a data/.env, which names a closed port (a
  // listener opened and closed again), so no backend is needed and none answers.
  const closedPort = await new Promise((resolve) => {
    import("node:net").then(({ default: net }) => {
      const listener = net.createServer();
      listener.listen(0, "127.0.0.1", () => {
        const { port } = listener.address();
        listener.close(() => resolve(port));
      });
    });
  });
  const appDir = path.join(scratch, "startup-app");
  fs.mkdirSync(path.join(appDir, "data"), { recursive: true });
  fs.copyFileSync(bin("bench_startup_app"), path.join(appDir, "quenmoor-app"));
  fs.chmodSync(path.join(appDir, "quenmoor-app"), 0o755);
  fs.writeFileSync(
    path.join(appDir, "data/.env"),
    `BACKEND_URL=http://127.0.0.1:${closedPort}\nAPI_TOKEN=no-backend-needed\n`,
  );
  const app = path.join(appDir, "quenmoor-app");
  const floor = bin("bench_startup_floor");
  const launch = (args) => runForResult(bin("bench_startup_launch"), args, { timeoutMs: 30000 });
  // The bare window is the floor. The two others are references that show where the time
  // beyond it goes: the same window with one line of text, and with a QWebSocket made too.
  const programs = {
    app: [app],
    floor: [floor],
    floor_label: [bin("bench_startup_reference"), "label"],
    floor_label_websocket: [bin("bench_startup_reference"), "label", "websocket"],
  };
  const names = Object.keys(programs);

  // One unrecorded start of each: the first start of a new file reads it from disk.
  for (const name of names) await launch(programs[name]);
  const rounds = options.rounds * 2;
  const runs = Object.fromEntries(names.map((name) => [name, []]));
  for (let r = 0; r < rounds; r += 1) {
    // Each round starts with the next one, so none always follows the same other.
    for (let k = 0; k < names.length; k += 1) {
      const name = names[(r + k) % names.length];
      runs[name].push(await launch(programs[name]));
    }
  }
  const summary = (name) => ({
    first_frame_ms: round(median(runs[name].map((s) => s.first_frame_ms))),
    libraries_loaded_ms: round(median(runs[name].map((s) => s.libraries_loaded_ms))),
    peak_rss_kb: Math.round(median(runs[name].map((s) => s.vmhwm_kb))),
    rounds_first_frame_ms: runs[name].map((s) => round(s.first_frame_ms)),
    audio_backend_before_first_frame: runs[name].some(
      (s) => s.gstreamer_loaded || s.gstreamer_initialized || s.media_backend_loaded,
    ),
  });
  const appSummary = summary("app");
  const floorSummary = summary("floor");
  const timeRatio = appSummary.first_frame_ms / floorSummary.first_frame_ms;
  const memoryRatio = appSummary.peak_rss_kb / floorSummary.peak_rss_kb;
  report({
    benchmark: "start_up",
    method: "app's own main.cpp with a first-paint probe, started by a launcher; offscreen",
    rounds,
    app: appSummary,
    bare_window: floorSummary,
    window_with_text: summary("floor_label"),
    window_with_text_and_websocket: summary("floor_label_websocket"),
    ratio_time: round(timeRatio, 2),
    ratio_memory: round(memoryRatio, 2),
    target: "app <= 1.5 x bare window, in time and in peak memory",
    met: timeRatio <= 1.5 && memoryRatio <= 1.5,
    met_time: timeRatio <= 1.5,
    met_memory: memoryRatio <= 1.5,
  });
}

// ---------------------------------------------------------------------------- 4. idle cost

const clockTicks = 100; // USER_HZ: the unit of utime and stime in /proc, 100 on Linux.

// CPU time of the whole process (every thread, the ended ones too, in clock ticks), and per
// live thread its CPU time in nanoseconds and its context switches. A thread that ends
// between two samples takes its counts with it, so windows add up per-thread differences.
function sampleProcess(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  const cpuMs = ((Number(fields[11]) + Number(fields[12])) * 1000) / clockTicks;
  const threads = new Map();
  for (const task of fs.readdirSync(`/proc/${pid}/task`)) {
    try {
      const status = fs.readFileSync(`/proc/${pid}/task/${task}/status`, "utf8");
      const schedstat = fs.readFileSync(`/proc/${pid}/task/${task}/schedstat`, "utf8");
      threads.set(task, {
        cpuNs: Number(schedstat.split(" ")[0]),
        voluntary: Number(/\nvoluntary_ctxt_switches:\s+(\d+)/.exec(status)[1]),
        involuntary: Number(/nonvoluntary_ctxt_switches:\s+(\d+)/.exec(status)[1]),
      });
    } catch {
      // the thread ended between the listing and the read
    }
  }
  return { at: performance.now(), cpuMs, threads };
}

// What the threads alive at both samples did in between, plus what the threads born in
// between did.
function difference(before, after) {
  const sum = { cpuNs: 0, voluntary: 0, involuntary: 0 };
  for (const [tid, now] of after.threads) {
    const then = before.threads.get(tid) ?? { cpuNs: 0, voluntary: 0, involuntary: 0 };
    for (const key of Object.keys(sum)) sum[key] += now[key] - then[key];
  }
  return { seconds: (after.at - before.at) / 1000, ...sum };
}

async function idleCost() {
  const token = crypto.randomBytes(24).toString("hex");
  const backend = await startProcess("node", [path.join(root, "backend/src/server.js")], {
    env: { ...process.env, API_TOKEN: token, HOST: "127.0.0.1", PORT: "0" },
    ready: /^listening on /,
  });
  const port = /:(\d+)\s*$/.exec(backend.line)[1];
  const appDir = path.join(scratch, "idle-app");
  fs.mkdirSync(path.join(appDir, "data"), { recursive: true });
  fs.copyFileSync(path.join(options.build, "quenmoor-app"), path.join(appDir, "quenmoor-app"));
  fs.chmodSync(path.join(appDir, "quenmoor-app"), 0o755);
  fs.writeFileSync(path.join(appDir, "data/.env"), `BACKEND_URL=http://127.0.0.1:${port}\nAPI_TOKEN=${token}\n`);

  let app;
  let floor;
  let starter;
  try {
    note("idle_cost: starting the app against a local backend");
    app = await startProcess(path.join(appDir, "quenmoor-app"), [], { ready: /^Connected to backend/ });
    note("idle_cost: app connected");
    floor = spawn(bin("bench_idle_floor"), [], { env: qtEnv, stdio: "ignore" });
    children.add(floor);

    // Another member starts an event that outlasts the measurement.
    starter = io(`http://127.0.0.1:${port}`, { transports: ["websocket"], query: { token }, reconnection: false });
    await new Promise((resolve, reject) => {
      starter.on("connect", resolve);
      starter.on("connect_error", reject);
    });
    const started = new Promise((resolve) => starter.on("eventStarted", resolve));
    starter.emit("startEvent", {
      id: "sammel",
      name: "Sammel",
      duration: options.idleSeconds + 600,
      startTime: Date.now(),
    });
    await started;
    note(`idle_cost: event started; measuring ${options.idleSeconds} s`);
    // The countdown view is built and ticking by now; let start-up work fade.
    await sleep(3000);
    if (!/request startEvent/.test(backend.output())) throw new Error("the backend took no event");

    const windows = 6;
    const windowMs = (options.idleSeconds * 1000) / windows;
    const samples = { app: [sampleProcess(app.child.pid)], floor: [sampleProcess(floor.pid)] };
    for (let w = 0; w < windows; w += 1) {
      await sleep(windowMs);
      samples.app.push(sampleProcess(app.child.pid));
      samples.floor.push(sampleProcess(floor.pid));
    }
    const summary = (list) => {
      const windowsOf = list.slice(1).map((s, i) => difference(list[i], s));
      const total = windowsOf.reduce(
        (a, w) => ({
          seconds: a.seconds + w.seconds,
          cpuNs: a.cpuNs + w.cpuNs,
          voluntary: a.voluntary + w.voluntary,
          involuntary: a.involuntary + w.involuntary,
        }),
        { seconds: 0, cpuNs: 0, voluntary: 0, involuntary: 0 },
      );
      const first = list[0];
      const last = list[list.length - 1];
      return {
        seconds: round(total.seconds, 1),
        cpu_ms: round(total.cpuNs / 1e6, 1),
        cpu_percent_of_core: round(total.cpuNs / 1e7 / total.seconds, 3),
        // The kernel's own account in clock ticks, threads that ended included.
        cpu_ms_proc_stat: round(last.cpuMs - first.cpuMs, 0),
        wakeups_per_min: round((total.voluntary * 60) / total.seconds, 1),
        involuntary_per_min: round((total.involuntary * 60) / total.seconds, 1),
        threads: last.threads.size,
        windows_cpu_percent: windowsOf.map((w) => round(w.cpuNs / 1e7 / w.seconds, 3)),
        windows_wakeups_per_min: windowsOf.map((w) => round((w.voluntary * 60) / w.seconds, 0)),
      };
    };
    const appSummary = summary(samples.app);
    const floorSummary = summary(samples.floor);
    report({
      benchmark: "idle_cost",
      method: "CPU: schedstat summed over threads (utime+stime of /proc/PID/stat beside it); wake-ups: voluntary context switches summed over threads",
      seconds: options.idleSeconds,
      app: appSummary,
      countdown_floor: floorSummary,
      ratio_cpu: floorSummary.cpu_ms > 0 ? round(appSummary.cpu_ms / floorSummary.cpu_ms, 2) : null,
      ratio_wakeups:
        floorSummary.wakeups_per_min > 0 ? round(appSummary.wakeups_per_min / floorSummary.wakeups_per_min, 2) : null,
      target: "app well under 1% of a core",
      met: appSummary.cpu_percent_of_core < 0.5,
    });
  } finally {
    note("idle_cost: stopping");
    starter?.close();
    if (floor) floor.kill("SIGTERM");
    if (app) await stopProcess(app);
    await stopProcess(backend);
  }
}

// ---------------------------------------------------------------------------- 5. sound delay

// A private PulseAudio with one null sink; its socket lives in the scratch folder and nothing
// else on the machine uses it.
async function startPulseAudio() {
  const dir = path.join(scratch, "pulse");
  fs.mkdirSync(path.join(dir, "home"), { recursive: true });
  fs.mkdirSync(path.join(dir, "run"), { recursive: true });
  const socket = path.join(dir, "native");
  const env = { ...process.env, HOME: path.join(dir, "home"), XDG_RUNTIME_DIR: path.join(dir, "run") };
  const child = spawn(
    "pulseaudio",
    [
      "-n",
      "--daemonize=no",
      "--exit-idle-time=-1",
      "--use-pid-file=no",
      "--log-target=stderr",
      "-L",
      `module-native-protocol-unix socket=${socket} auth-anonymous=1`,
      "-L",
      // Without norewinds the sink rewinds on a GStreamer stream's underruns, and the
      // monitor would have handed over sound that is then taken back.
      "module-null-sink sink_name=bench_sink rate=48000 channels=2 norewinds=1",
    ],
    { env, stdio: ["ignore", "ignore", "pipe"] },
  );
  children.add(child);
  let log = "";
  child.stderr.on("data", (chunk) => (log += chunk));
  for (let i = 0; i < 100 && !fs.existsSync(socket); i += 1) await sleep(50);
  if (!fs.existsSync(socket)) throw new Error(`PulseAudio did not start\n${log.slice(-2000)}`);
  return { child, server: `unix:${socket}` };
}

// Of 32767: about -30 dBFS, far above the silence of a null sink.
const soundThreshold = 1000;

// Records the null sink's monitor and reports when the first sample above the threshold
// arrives after arm(). The monitor hands over what the sink renders in 5 ms fragments; the
// arrival of the fragment is the time that counts, since the null sink may render a block
// ahead of the wall clock.
function startRecorder(pulseServer) {
  const rate = 48000;
  const threshold = soundThreshold;
  const child = spawn(
    "parec",
    ["-d", "bench_sink.monitor", "--raw", "--format=s16le", `--rate=${rate}`, "--channels=1", "--latency-msec=5"],
    { env: { ...process.env, PULSE_SERVER: pulseServer }, stdio: ["ignore", "pipe", "ignore"] },
  );
  children.add(child);
  let carry = Buffer.alloc(0);
  let waiting = null;
  let lastLoudAt = 0n;
  child.stdout.on("data", (chunk) => {
    const now = process.hrtime.bigint();
    const data = carry.length ? Buffer.concat([carry, chunk]) : chunk;
    const samples = Math.floor(data.length / 2);
    carry = data.subarray(samples * 2);
    let loud = false;
    for (let i = 0; i < samples; i += 1) {
      if (Math.abs(data.readInt16LE(i * 2)) > threshold) {
        loud = true;
        break;
      }
    }
    if (!loud) return;
    lastLoudAt = now;
    if (waiting) {
      waiting(now);
      waiting = null;
    }
  });
  return {
    child,
    // Resolves with the arrival time of the first loud fragment from now on.
    arm: () => new Promise((resolve) => (waiting = resolve)),
    disarm: () => (waiting = null),
    // Resolves once nothing loud has come for the given time.
    quiet: async (ms) => {
      while ((process.hrtime.bigint() - lastLoudAt) / 1000000n < BigInt(ms)) await sleep(50);
    },
  };
}

// The time from the start of a sound file to its first sample above the recorder's threshold.
function leadingSilenceMs(file) {
  return new Promise((resolve, reject) => {
    const sox = spawn("sox", [file, "-t", "raw", "-e", "signed", "-b", "16", "-c", "1", "-r", "48000", "-"], {
      stdio: ["ignore", "pipe", "ignore"],
    });
    const chunks = [];
    sox.stdout.on("data", (chunk) => chunks.push(chunk));
    sox.on("error", reject);
    sox.on("close", () => {
      const data = Buffer.concat(chunks);
      for (let i = 0; i + 1 < data.length; i += 2) {
        if (Math.abs(data.readInt16LE(i)) > soundThreshold) return resolve(round(i / 2 / 48, 1));
      }
      resolve(null);
    });
  });
}

async function soundDelay() {
  const player = bin("bench_sound_player");
  if (!fs.existsSync(path.join(root, "src/platform/audio")) || !fs.existsSync(player)) {
    report({
      benchmark: "sound_delay",
      not_run: "the app has no audio player in this tree (src/platform/audio); it comes with the sound branch",
    });
    return;
  }
  const runsWanted = 20;
  const bundle = path.join(options.build, "data");
  const soundFile = path.join(bundle, "assets/sounds/notification.mp3");
  const leadingSilence = await leadingSilenceMs(soundFile);
  const pulse = await startPulseAudio();
  const recorder = startRecorder(pulse.server);
  const token = crypto.randomBytes(24).toString("hex");
  const backend = await startProcess("node", [path.join(benchDir, "node/sound_backend.mjs")], {
    env: { ...process.env, API_TOKEN: token },
    ready: /^listening on /,
  });
  const port = /:(\d+)\s*$/.exec(backend.line)[1];
  const url = `http://127.0.0.1:${port}`;
  let emitWaiter = null;
  backend.child.stdout.on("data", (chunk) => {
    for (const match of String(chunk).matchAll(/^emit (\d+)$/gm)) {
      if (emitWaiter) emitWaiter(BigInt(match[1]));
      emitWaiter = null;
    }
  });
  const env = { ...qtEnv, PULSE_SERVER: pulse.server };
  const trigger = io(url, { transports: ["websocket"], query: { token }, reconnection: false });
  await new Promise((resolve, reject) => {
    trigger.on("connect", resolve);
    trigger.on("connect_error", reject);
  });
  // A fresh server hands the first sound on its monitor over late; spend it on a tone.
  const tone = path.join(scratch, "tone.wav");
  await runQuiet("sox", ["-n", "-r", "48000", "-c", "2", tone, "synth", "0.2", "sine", "440", "vol", "0.3"]);
  await runQuiet("paplay", [tone], { ...process.env, PULSE_SERVER: pulse.server });

  let lastEmit = 0;
  // One notification: waits out the backend's 2-second window and the previous sound, then
  // asks for a notification and times it from the backend's emit to the first loud fragment.
  const once = async (timeoutMs) => {
    // The chime's quiet tail is still playing for a while after its last loud fragment; a
    // second of quiet makes sure it has ended, so each run starts from a stopped player.
    await recorder.quiet(1000);
    const wait = lastEmit + 2100 - performance.now();
    if (wait > 0) await sleep(wait);
    const heard = recorder.arm();
    const emitted = new Promise((resolve) => (emitWaiter = resolve));
    trigger.emit("triggerNotification");
    lastEmit = performance.now();
    const timeout = sleep(timeoutMs).then(() => null);
    const emitAt = await Promise.race([emitted, timeout]);
    const heardAt = await Promise.race([heard, timeout]);
    recorder.disarm();
    if (emitAt === null || heardAt === null) return { emitAt, heardAt: null };
    return { emitAt, heardAt, ms: Number(heardAt - emitAt) / 1e6 };
  };

  // Starts a program, waits until it is connected and its player has registered, times one
  // first notification, then `count` more; a program that stays silent at its first
  // notification is not asked again.
  const measure = async (executable, args, count) => {
    const program = await startProcess(executable, args, { env, ready: /^Connected to backend/ });
    try {
      await sleep(1500);
      const first = await once(8000);
      const runs = [];
      if (first.heardAt !== null) for (let i = 0; i < count; i += 1) runs.push(await once(8000));
      return { first, runs, output: program.output() };
    } finally {
      await stopProcess(program);
    }
  };

  // The app as it ships, with a data/.env for this backend and its packaged sound.
  const appDir = path.join(scratch, "sound-app");
  fs.mkdirSync(path.join(appDir, "data"), { recursive: true });
  fs.copyFileSync(path.join(options.build, "quenmoor-app"), path.join(appDir, "quenmoor-app"));
  fs.chmodSync(path.join(appDir, "quenmoor-app"), 0o755);
  fs.cpSync(path.join(bundle, "assets"), path.join(appDir, "data/assets"), { recursive: true });
  fs.writeFileSync(path.join(appDir, "data/.env"), `BACKEND_URL=${url}\nAPI_TOKEN=${token}\n`);

  let app;
  let soundPath;
  let floor;
  try {
    note("sound_delay: the app as it ships");
    app = await measure(path.join(appDir, "quenmoor-app"), [], runsWanted);
    note("sound_delay: the app's sound path, with the probe");
    soundPath = await measure(player, [url, token, bundle], runsWanted);
    note("sound_delay: the floor, a player loaded ahead");
    floor = await measure(bin("bench_sound_floor"), [url, token, soundFile], runsWanted / 2);
  } finally {
    trigger.close();
    await stopProcess(backend);
    recorder.child.kill("SIGTERM");
    pulse.child.kill("SIGTERM");
  }

  // Where the time goes, from the probe's lines that fall between an emit and its sound.
  const probeLines = [...soundPath.output.matchAll(/^SOUND_PROBE (\w+) (-?\d+) (\d+)$/gm)].map((m) => ({
    what: m[1],
    value: Number(m[2]),
    at: BigInt(m[3]),
  }));
  const phases = {
    socket_to_handler: [],
    volume_and_source_set: [],
    source_preparation: [],
    play_to_playing: [],
    pipeline_start: [],
  };
  const ms = (a, b) => Number(b - a) / 1e6;
  for (const run of soundPath.runs) {
    if (run.heardAt === null) continue;
    const inRun = probeLines.filter((l) => l.at >= run.emitAt && l.at <= run.heardAt);
    const received = inRun.find((l) => l.what === "received");
    // QMediaPlayer reports LoadingMedia (1) just before its sourceChanged; either one marks
    // the source being set. LoadedMedia is 2; PlayingState is 1.
    const source = inRun.find(
      (l) => (l.what === "source" && l.value === 1) || (l.what === "status" && l.value === 1),
    );
    const loaded = inRun.find((l) => l.what === "status" && l.value === 2 && (!source || l.at >= source.at));
    const playing = inRun.find((l) => l.what === "state" && l.value === 1);
    if (received) phases.socket_to_handler.push(ms(run.emitAt, received.at));
    if (received && source) phases.volume_and_source_set.push(ms(received.at, source.at));
    if (source && loaded) phases.source_preparation.push(ms(source.at, loaded.at));
    if (loaded && playing) phases.play_to_playing.push(ms(loaded.at, playing.at));
    if (playing) phases.pipeline_start.push(ms(playing.at, run.heardAt));
  }

  const heardOf = (measured) => measured.runs.filter((r) => r.ms !== undefined).map((r) => r.ms);
  const stats = (measured, wanted) => {
    const values = heardOf(measured);
    return {
      plays_sound: measured.first.heardAt !== null,
      first_notification_ms: measured.first.ms !== undefined ? round(measured.first.ms, 1) : null,
      p50_ms: values.length ? round(median(values), 1) : null,
      min_ms: values.length ? round(Math.min(...values), 1) : null,
      max_ms: values.length ? round(Math.max(...values), 1) : null,
      runs: values.length,
      missed_runs: measured.first.heardAt !== null ? wanted - values.length : null,
      // A missed run either never saw the backend's emit or never heard a sound after it.
      missed_no_emit: measured.runs.filter((r) => r.emitAt === null).length,
      missed_no_sound: measured.runs.filter((r) => r.emitAt !== null && r.heardAt === null).length,
      rounds_ms: values.map((v) => round(v, 1)),
    };
  };
  const appStats = stats(app, runsWanted);
  const pathStats = stats(soundPath, runsWanted);
  const floorStats = stats(floor, runsWanted / 2);
  report({
    benchmark: "sound_delay",
    method:
      "backend emit (stamped in-process) to the first monitor fragment above -30 dBFS at a private PulseAudio null sink",
    app: appStats,
    app_sound_path: {
      ...pathStats,
      phases_p50_ms: Object.fromEntries(
        Object.entries(phases).map(([k, v]) => [k, v.length ? round(median(v), 1) : null]),
      ),
    },
    prepared_player_floor: floorStats,
    ratio_to_floor:
      pathStats.p50_ms !== null && floorStats.p50_ms ? round(pathStats.p50_ms / floorStats.p50_ms, 2) : null,
    // Every figure includes this much of the file itself: silence before its first sample
    // above the threshold, as sox decodes it (an MP3 decoder may trim its encoder delay).
    file_leading_silence_ms: leadingSilence,
    target: "p50 over 20 runs, reported",
    met: appStats.runs === runsWanted,
  });
}

function runQuiet(command, args, env = process.env) {
  return new Promise((resolve, reject) => {
    const child = spawn(command, args, { env, stdio: "ignore" });
    child.on("error", reject);
    child.on("close", (code) => (code === 0 ? resolve() : reject(new Error(`${command} ended with ${code}`))));
  });
}

// ---------------------------------------------------------------------------- table

function machine() {
  const cpuinfo = fs.readFileSync("/proc/cpuinfo", "utf8");
  const model = /^model name\s*:\s*(.*)$/m.exec(cpuinfo)?.[1] ?? "unknown";
  return { cores: os.availableParallelism(), model, date: new Date().toISOString().slice(0, 16).replace("T", " ") };
}

function markdown(list) {
  const m = machine();
  const yes = (met) => (met ? "met" : "**missed**");
  const lines = [
    `Machine: ${m.cores} cores (nproc), ${m.model}; run ${m.date} UTC; ${options.rounds} rounds.`,
    "",
    "| Benchmark | Ours | Comparison | Ratio | Target | Result |",
    "| --- | --- | --- | --- | --- | --- |",
  ];
  for (const r of list) {
    if (r.error) {
      lines.push(`| ${r.benchmark} | error: ${r.error.split("\n")[0]} | | | | **not run** |`);
      continue;
    }
    switch (r.benchmark) {
      case "event_round_trip":
        lines.push(
          `| Event round trip, p50 | ${r.ours.p50_us} µs | Node client ${r.node_client.p50_us} µs | ${r.ratio_p50} | ≤ Node | ${yes(r.met)} |`,
          `| Event round trip, p99 | ${r.ours.p99_us} µs | Node client ${r.node_client.p99_us} µs | ${r.ratio_p99} | (none) | |`,
        );
        break;
      case "receive_throughput":
        lines.push(
          `| Receive throughput | ${r.ours.events_per_s.toLocaleString("en")} events/s | bare QWebSocket ${r.bare_qwebsocket.events_per_s.toLocaleString("en")} frames/s | ${r.ratio_to_bare} | ≥ 0.9 | ${yes(r.met)} |`,
          `| | | bare QWebSocket + JSON parse ${r.bare_qwebsocket_json_parse.events_per_s.toLocaleString("en")} /s | ${r.ratio_to_bare_json_parse} | (reference) | |`,
          `| | | Node client ${r.node_client.events_per_s.toLocaleString("en")} events/s | ${r.ratio_to_node} | (reference) | |`,
        );
        break;
      case "start_up":
        lines.push(
          `| Start-up to first frame | ${r.app.first_frame_ms} ms | bare window ${r.bare_window.first_frame_ms} ms | ${r.ratio_time} | ≤ 1.5 | ${yes(r.met_time)} |`,
          `| Start-up peak RSS (VmHWM) | ${(r.app.peak_rss_kb / 1024).toFixed(1)} MiB | bare window ${(r.bare_window.peak_rss_kb / 1024).toFixed(1)} MiB | ${r.ratio_memory} | ≤ 1.5 | ${yes(r.met_memory)} |`,
          `| | | window + one label ${r.window_with_text.first_frame_ms} ms, ${(r.window_with_text.peak_rss_kb / 1024).toFixed(1)} MiB | | (reference) | |`,
          `| | | window + label + QWebSocket ${r.window_with_text_and_websocket.first_frame_ms} ms, ${(r.window_with_text_and_websocket.peak_rss_kb / 1024).toFixed(1)} MiB | | (reference) | |`,
          `| Audio back end before first frame | ${r.app.audio_backend_before_first_frame ? "yes" : "no"} | | | no | ${yes(!r.app.audio_backend_before_first_frame)} |`,
        );
        break;
      case "idle_cost":
        lines.push(
          `| Idle CPU, countdown running, ${r.seconds} s | ${r.app.cpu_percent_of_core} % of a core (${r.app.cpu_ms} ms) | countdown floor ${r.countdown_floor.cpu_percent_of_core} % | ${r.ratio_cpu} | well under 1 % | ${yes(r.met)} |`,
          `| Idle wake-ups | ${r.app.wakeups_per_min}/min | countdown floor ${r.countdown_floor.wakeups_per_min}/min | ${r.ratio_wakeups} | (report) | |`,
        );
        break;
      case "sound_delay": {
        if (r.not_run) {
          lines.push(`| Sound delay, emit to first sample | not run: ${r.not_run} | | | | **not done** |`);
          break;
        }
        const p = r.app_sound_path;
        const f = r.prepared_player_floor;
        lines.push(
          r.app.plays_sound
            ? `| Sound delay, app, p50 of ${r.app.runs} | ${r.app.p50_ms} ms (${r.app.min_ms} to ${r.app.max_ms}) | | | p50 reported | ${yes(r.met)} |`
            : `| Sound delay, app | no sound: the app played nothing on "playNotification" | | | p50 reported | **missed** |`,
          `| Sound delay, app's sound path, p50 of ${p.runs} | ${p.p50_ms} ms (${p.min_ms} to ${p.max_ms}); first after start ${p.first_notification_ms} ms | player loaded ahead ${f.p50_ms} ms | ${r.ratio_to_floor} | (reference) | |`,
          `| | phases (p50, ms): socket ${p.phases_p50_ms.socket_to_handler}, volume and source ${p.phases_p50_ms.volume_and_source_set}, preparation ${p.phases_p50_ms.source_preparation}, play ${p.phases_p50_ms.play_to_playing}, pipeline start ${p.phases_p50_ms.pipeline_start} | file's own leading silence ${r.file_leading_silence_ms} ms | | | |`,
        );
        break;
      }
      default:
        lines.push(`| ${r.benchmark} | see JSON | | | | ${yes(r.met)} |`);
    }
  }
  return `${lines.join("\n")}\n`;
}

// ---------------------------------------------------------------------------- main

const benchmarks = {
  event_round_trip: eventRoundTrip,
  receive_throughput: receiveThroughput,
  start_up: startUp,
  idle_cost: idleCost,
  sound_delay: soundDelay,
};

const jsonl = path.join(options.build, "bench-results.jsonl");
fs.writeFileSync(jsonl, "");
let failed = false;
for (const [name, run] of Object.entries(benchmarks)) {
  if (options.only && !options.only.includes(name)) continue;
  const before = results.length;
  note(`${name}`);
  try {
    await run();
  } catch (error) {
    failed = true;
    report({ benchmark: name, error: String(error.message ?? error).slice(0, 2000) });
  }
  for (const result of results.slice(before)) fs.appendFileSync(jsonl, `${JSON.stringify(result)}\n`);
}
fs.writeFileSync(path.join(options.build, "bench-results.md"), markdown(results));
note(`results: ${jsonl}`);
process.exitCode = failed ? 1 : 0;
