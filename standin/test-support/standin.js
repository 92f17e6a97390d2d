// Starting a stand-in for a test, and talking to it with the SDK's client.

import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

const SERVER = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'server.js');

// How long a wait for something that should come at once may take on a busy machine before the
// test gives up: it only ends a test that has already gone wrong.
export const PATIENCE_MS = 60000;

/**
 * Starts `node server.js` on free ports in a fresh output folder. Resolves once it printed "ready"
 * with {studio, editor (URLs or undefined), out, stop(), stderr()}. `env` is added to this
 * process's environment.
 */
export async function startStandin(extraArgs = [], { env } = {}) {
  const out = mkdtempSync(path.join(tmpdir(), 'standin-test-'));
  const child = spawn(process.execPath, [SERVER, '--studio-port', '0', '--editor-port', '0', '--out', out, ...extraArgs], {
    stdio: ['ignore', 'pipe', 'pipe'],
    env: env ? { ...process.env, ...env } : process.env,
  });
  let err = '';
  child.stderr.on('data', (d) => { err += d; });
  const urls = await new Promise((resolve, reject) => {
    let text = '';
    const found = {};
    const timer = setTimeout(() => reject(new Error(`stand-in not ready in ${PATIENCE_MS / 1000} s: ${err}`)), PATIENCE_MS);
    child.stdout.on('data', (d) => {
      text += d;
      for (const line of text.split('\n')) {
        const m = /^(studio|editor) (127\.0\.0\.1:\d+)$/.exec(line);
        if (m) found[m[1]] = `http://${m[2]}/mcp`;
        if (line === 'ready') {
          clearTimeout(timer);
          resolve(found);
        }
      }
    });
    child.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`stand-in exited with ${code}: ${err}`));
    });
  });
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  return {
    ...urls,
    out,
    child,
    exited,
    stderr: () => err,
    /** The lines of the call log (standard error) so far. */
    logLines: () => err.split('\n'),
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      const how = await exited;
      rmSync(out, { recursive: true, force: true });
      return how;
    },
  };
}

/** An SDK client connected to url; studio requests carry the studio's header as the real client sends it. */
export async function connect(url, headers = {}) {
  const client = new Client({ name: 'standin-test', version: '1.0.0' });
  await client.connect(new StreamableHTTPClientTransport(new URL(url), { requestInit: { headers } }));
  return client;
}

/** The text of a result's content items, joined. */
export const textOf = (result) => (result.content ?? []).filter((c) => typeof c.text === 'string').map((c) => c.text).join('\n');

/** Media facts by ffprobe: duration (s), and the first video stream's size and codec, audio presence. */
export function mediaInfo(file) {
  const json = execFileSync('ffprobe', ['-v', 'error', '-show_entries',
    'format=duration:stream=codec_type,codec_name,width,height', '-of', 'json', file], { encoding: 'utf8' });
  const info = JSON.parse(json);
  const video = info.streams.find((s) => s.codec_type === 'video');
  return {
    duration: Number.parseFloat(info.format.duration),
    video: video ? { codec: video.codec_name, width: video.width, height: video.height } : null,
    audio: info.streams.some((s) => s.codec_type === 'audio'),
  };
}

/** Size in bytes of a regular file, or 0 when it is missing. */
export function sizeOf(file) {
  try {
    const st = statSync(file);
    return st.isFile() ? st.size : 0;
  } catch {
    return 0;
  }
}

/** A raw JSON-RPC POST, as a minimal client would send it. Resolves with {status, headers, body}. */
export async function rawPost(url, message, { session, headers = {} } = {}) {
  const res = await fetch(url, {
    method: 'POST',
    headers: {
      'content-type': 'application/json',
      accept: 'application/json, text/event-stream',
      ...(session ? { 'mcp-session-id': session } : {}),
      ...headers,
    },
    body: JSON.stringify(message),
  });
  return { status: res.status, headers: res.headers, body: await res.text() };
}

export const INITIALIZE = {
  jsonrpc: '2.0',
  id: 1,
  method: 'initialize',
  params: { protocolVersion: '2025-03-26', capabilities: {}, clientInfo: { name: 'raw', version: '1' } },
};

/** Opens a session the way the command-line client does: initialize, then the initialized notification. */
export async function rawSession(url, headers = {}) {
  const init = await rawPost(url, INITIALIZE, { headers });
  const session = init.headers.get('mcp-session-id');
  await rawPost(url, { jsonrpc: '2.0', method: 'notifications/initialized' }, { session, headers });
  return { session, init };
}

/** The JSON-RPC messages in an event-stream body, in order. */
export function eventMessages(body) {
  return body.split('\n').filter((l) => l.startsWith('data: ')).map((l) => JSON.parse(l.slice(6)));
}

/**
 * Polls `check` (which may be async) until it returns a truthy value, and resolves with that.
 * Rejects, naming `what` (a text, or a function giving it then), when nothing came within `ms`.
 */
export async function waitFor(check, what, ms = PATIENCE_MS) {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`gave up after ${ms / 1000} s waiting for ${typeof what === 'function' ? what() : what}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

/** Resolves as `promise` does; rejects, naming `what`, when it has not settled within `ms`. */
export function within(promise, what, ms = PATIENCE_MS) {
  let timer;
  const late = new Promise((_, reject) => { timer = setTimeout(() => reject(new Error(`gave up after ${ms / 1000} s waiting for ${what}`)), ms); });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

/** Waits until the stand-in's log has `count` lines equal to `line`. */
export function waitForLine(standin, line, count = 1) {
  return waitFor(() => standin.logLines().filter((l) => l === line).length >= count,
    () => `${count} log line(s) "${line}" in:\n${standin.stderr()}`);
}

/** What GET /standin/sessions answers: {status, body}. `url` is the application's /mcp URL. */
export async function openSessions(url, headers = {}) {
  const res = await fetch(new URL('/standin/sessions', url), { headers });
  const text = await res.text();
  return { status: res.status, type: res.headers.get('content-type'), body: res.ok ? JSON.parse(text) : text };
}

/** Every regular file under dir, as paths relative to it. */
export function filesUnder(dir) {
  return readdirSync(dir, { recursive: true, withFileTypes: true })
    .filter((e) => e.isFile())
    .map((e) => path.relative(dir, path.join(e.parentPath ?? e.path, e.name)))
    .sort();
}

/** Process ids whose parent is `pid` (Linux: read from /proc). */
export function childrenOf(pid) {
  const kids = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      // The command name, in parentheses, may hold spaces: the parent id follows the last ')'.
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid === pid) kids.push(Number(name));
    } catch {
      // gone meanwhile
    }
  }
  return kids;
}
