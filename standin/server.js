#!/usr/bin/env node
// The stand-in suite: the studio (127.0.0.1:9476) and the editor (127.0.0.1:9477), both at /mcp,
// in one process. On standard output it prints one line per application started,
// "studio 127.0.0.1:PORT" / "editor 127.0.0.1:PORT", then "out DIR" and "ready".
// Everything else (the call log, warnings) goes to standard error.

import path from 'node:path';
import { parseArgs } from 'node:util';
import { createSuiteApp } from './lib/app.js';
import { engineFacts, killAll, versionLine } from './lib/media.js';
import { Store } from './lib/store.js';
import { registerStudio } from './lib/studio.js';
import { registerEditor } from './lib/editor.js';
import { createSdk2App } from './lib/sdk2.js';

const USAGE = `usage: node server.js [options]
  --studio-port N        studio port (default 9476; 0 picks a free one)   env SELMO_STANDIN_STUDIO_PORT
  --editor-port N        editor port (default 9477; 0 picks a free one)   env SELMO_STANDIN_EDITOR_PORT
  --only studio|editor   start just one application
  --json-response        answer with plain JSON instead of event streams  env SELMO_STANDIN_JSON_RESPONSE=1
  --out DIR              output folder (default ./selmo-out)              env SELMO_STANDIN_OUT
  --require-studio-header  the studio refuses requests without X-Selmo-Studio: 1 (400)
  --tool-delay MS        every tool call waits MS milliseconds first (default 0)  env SELMO_STANDIN_TOOL_DELAY_MS
  --drop-stream MS       every tool call's event stream is dropped MS milliseconds into the call,
                         after a log event; the client resumes it from the event store
                         env SELMO_STANDIN_DROP_STREAM_MS
  --ping-client          every tool call pings the client first and fails without an answer (10 s)
                         env SELMO_STANDIN_PING_CLIENT=1
  --sdk2 stateless|reject  serve as an application built on the MCP server SDK v2 does, speaking
                         MCP 2026-07-28 without sessions: "stateless" (the SDK's default) also
                         answers 2025-era requests, one by one; "reject" refuses them (an
                         initialize gets HTTP 400, -32022). Not with --json-response,
                         --drop-stream or --ping-client, which need sessions  env SELMO_STANDIN_SDK2
  --quiet                no call log on standard error
  -h, --help             this text`;

function fail(message) {
  process.stderr.write(`selmo-standin: ${message}\n${USAGE}\n`);
  process.exit(2);
}

function portFrom(value, what) {
  if (value === undefined || value === '') return undefined;
  if (!/^\d+$/.test(value) || Number(value) > 65535) fail(`${what} must be a port number from 0 to 65535, not '${value}'`);
  return Number(value);
}

function millisFrom(value, what) {
  if (value === undefined || value === '') return undefined;
  if (!/^\d+$/.test(value) || Number(value) > 24 * 3600 * 1000) fail(`${what} must be a number of milliseconds from 0 to 86400000, not '${value}'`);
  return Number(value);
}

let opts;
try {
  opts = parseArgs({
    options: {
      'studio-port': { type: 'string' },
      'editor-port': { type: 'string' },
      only: { type: 'string' },
      'json-response': { type: 'boolean' },
      out: { type: 'string' },
      'require-studio-header': { type: 'boolean' },
      'tool-delay': { type: 'string' },
      'drop-stream': { type: 'string' },
      'ping-client': { type: 'boolean' },
      sdk2: { type: 'string' },
      quiet: { type: 'boolean' },
      help: { type: 'boolean', short: 'h' },
    },
    strict: true,
  }).values;
} catch (err) {
  fail(err.message);
}
if (opts.help) {
  process.stdout.write(`${USAGE}\n`);
  process.exit(0);
}
const env = process.env;
const studioPort = portFrom(opts['studio-port'], '--studio-port') ?? portFrom(env.SELMO_STANDIN_STUDIO_PORT, 'SELMO_STANDIN_STUDIO_PORT') ?? 9476;
const editorPort = portFrom(opts['editor-port'], '--editor-port') ?? portFrom(env.SELMO_STANDIN_EDITOR_PORT, 'SELMO_STANDIN_EDITOR_PORT') ?? 9477;
if (opts.only !== undefined && opts.only !== 'studio' && opts.only !== 'editor') fail(`--only takes studio or editor, not '${opts.only}'`);
const jsonResponse = Boolean(opts['json-response']) || env.SELMO_STANDIN_JSON_RESPONSE === '1';
const toolDelayMs = millisFrom(opts['tool-delay'], '--tool-delay') ?? millisFrom(env.SELMO_STANDIN_TOOL_DELAY_MS, 'SELMO_STANDIN_TOOL_DELAY_MS') ?? 0;
const dropStreamMs = millisFrom(opts['drop-stream'], '--drop-stream') ?? millisFrom(env.SELMO_STANDIN_DROP_STREAM_MS, 'SELMO_STANDIN_DROP_STREAM_MS');
const pingClient = Boolean(opts['ping-client']) || env.SELMO_STANDIN_PING_CLIENT === '1';
const sdk2 = opts.sdk2 ?? (env.SELMO_STANDIN_SDK2 || undefined);
if (sdk2 !== undefined) {
  if (sdk2 !== 'stateless' && sdk2 !== 'reject') fail(`--sdk2 takes stateless or reject, not '${sdk2}'`);
  const clash = [['json-response', jsonResponse], ['drop-stream', dropStreamMs !== undefined], ['ping-client', pingClient]].find(([, on]) => on);
  if (clash) fail(`--sdk2 serves without sessions, which --${clash[0]} needs`);
}
const outDir = path.resolve(opts.out ?? (env.SELMO_STANDIN_OUT || 'selmo-out'));
const log = opts.quiet ? () => {} : (line) => process.stderr.write(`${line}\n`);

const store = new Store(outDir);
try {
  await store.init();
} catch (err) {
  fail(`cannot use ${outDir} as the output folder: ${err.message}`);
}

// check_ffmpeg answers from this, so a status check never waits for ffmpeg to start on a busy machine.
const engine = engineFacts();

const plan = [
  { name: 'studio', title: 'QuendaSelmoOS (stand-in)', register: registerStudio, port: studioPort, requireHeader: opts['require-studio-header'] ? ['X-Selmo-Studio', '1'] : null },
  { name: 'editor', title: 'Quenda Selmo (stand-in)', register: registerEditor, port: editorPort, requireHeader: null },
].filter((p) => !opts.only || p.name === opts.only);

const apps = [];
let stopping = false;

async function stop(code) {
  if (stopping) return;
  stopping = true;
  killAll();
  await Promise.all(apps.map((a) => a.close().catch(() => {})));
  process.exit(code);
}

for (const p of plan) {
  const app = sdk2 === undefined
    ? createSuiteApp({ ...p, store, jsonResponse, toolDelayMs, dropStreamMs, pingClient, log })
    : createSdk2App({ ...p, store, legacy: sdk2, toolDelayMs, log });
  apps.push(app);
  try {
    p.bound = await app.listen(p.port);
  } catch (err) {
    const why = err.code === 'EADDRINUSE' ? `port ${p.port} is in use (pass --${p.name}-port 0 to pick a free one)` : err.message;
    process.stderr.write(`selmo-standin: the ${p.name} cannot listen on 127.0.0.1:${p.port}: ${why}\n`);
    await stop(1);
  }
}

const { ffmpeg, ffprobe } = await engine;
for (const p of plan) process.stdout.write(`${p.name} 127.0.0.1:${p.bound}\n`);
process.stdout.write(`out ${outDir}\nready\n`);
const delayNote = (toolDelayMs ? `; every tool call waits ${toolDelayMs} ms first` : '') +
  (dropStreamMs !== undefined ? `; its stream is dropped after ${dropStreamMs} ms` : '') +
  (pingClient ? '; it pings the client first' : '');
const replies = sdk2 === undefined ? `${jsonResponse ? 'JSON' : 'event-stream'} replies` : `SDK v2, legacy requests ${sdk2 === 'reject' ? 'refused' : 'answered without a session'}`;
log(`selmo-standin: ${plan.map((p) => `${p.name} http://127.0.0.1:${p.bound}/mcp`).join(', ')}; ${replies}; output in ${outDir}${delayNote}`);

// Missing programs are reported once the applications are up; the tools that need them fail with the same hint.
const missing = (program) => process.stderr.write(`selmo-standin: warning: ${program} is not installed; tools that need it will fail (apt-get install ${program === 'espeak-ng' ? 'espeak-ng' : 'ffmpeg'})\n`);
if (!ffmpeg) missing('ffmpeg');
if (!ffprobe) missing('ffprobe');
versionLine('espeak-ng').then((line) => { if (!line) missing('espeak-ng'); });

process.on('SIGTERM', () => stop(0));
process.on('SIGINT', () => stop(0));
process.on('SIGHUP', () => stop(0));
