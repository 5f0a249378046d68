// Reads the backend's settings from the command line and the environment.
//
// The token comes from --token-file PATH when that option is given, otherwise
// from API_TOKEN. The option wins, so a token kept in a file is never
// overridden by a stray variable in the environment.

import { readFileSync } from "node:fs";
import { DEFAULT_HOST, DEFAULT_PORT } from "./backend.js";

export class ConfigError extends Error {}

export const USAGE = [
  "usage: node src/server.js [--token-file PATH]",
  "",
  "environment:",
  "  API_TOKEN  token every copy must send (unless --token-file is given)",
  `  HOST       address to listen on (default ${DEFAULT_HOST})`,
  `  PORT       port to listen on (default ${DEFAULT_PORT}; 0 picks a free one)`,
].join("\n");

function parseArgs(argv) {
  const options = { tokenFile: undefined, help: false };
  for (let i = 0; i < argv.length; i += 1) {
    const arg = argv[i];
    if (arg === "--help" || arg === "-h") {
      options.help = true;
    } else if (arg === "--token-file") {
      if (i + 1 >= argv.length || argv[i + 1] === "") {
        throw new ConfigError("--token-file needs a path");
      }
      options.tokenFile = argv[(i += 1)];
    } else if (arg.startsWith("--token-file=")) {
      options.tokenFile = arg.slice("--token-file=".length);
      if (options.tokenFile === "") throw new ConfigError("--token-file needs a path");
    } else {
      // Only the option's name is echoed, never a value that might be a secret.
      const shown = arg.startsWith("-") ? arg.split("=")[0] : "an argument";
      throw new ConfigError(`unknown option: ${shown}`);
    }
  }
  return options;
}

function readToken(options, env, readFile) {
  let token;
  let source;
  if (options.tokenFile !== undefined) {
    source = `token file ${options.tokenFile}`;
    try {
      token = readFile(options.tokenFile, "utf8");
    } catch (err) {
      throw new ConfigError(`cannot read ${source}: ${err.code ?? "read error"}`);
    }
    // Editors and `echo` leave a line break at the end of the file.
    token = token.replace(/[\r\n]+$/, "");
  } else {
    source = "API_TOKEN";
    token = env.API_TOKEN;
    if (token === undefined) {
      throw new ConfigError("no API token: set API_TOKEN or pass --token-file PATH");
    }
  }
  if (token.trim() === "") throw new ConfigError(`no API token: ${source} is empty`);
  return token;
}

function readPort(env) {
  const raw = env.PORT;
  if (raw === undefined || raw === "") return DEFAULT_PORT;
  if (!/^\d{1,5}$/.test(raw) || Number(raw) > 65535) {
    throw new ConfigError("PORT must be a number from 0 to 65535");
  }
  return Number(raw);
}

/**
 * Returns { help: true } or { token, host, port }; throws ConfigError with a
 * message that is safe to print (it never contains the token).
 */
export function loadConfig(argv, env, readFile = readFileSync) {
  const options = parseArgs(argv);
  if (options.help) return { help: true };
  const host = env.HOST === undefined || env.HOST === "" ? DEFAULT_HOST : env.HOST;
  const port = readPort(env);
  const token = readToken(options, env, readFile);
  return { token, host, port };
}
