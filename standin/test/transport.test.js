// What goes over the wire: reply forms, sessions, progress, and the process's own options.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { chmodSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { fileURLToPath } from 'node:url';
import path from 'node:path';
import http from 'node:http';
import {
  startStandin, connect, rawPost, rawSession, eventMessages, textOf, openSessions, waitForLine, INITIALIZE,
} from '../test-support/standin.js';

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;
/**
 * The status of an initialize request sent with the given Host header (fetch cannot set Host), or
 * of a GET of `get` when given.
 */
function statusWithHost(url, host, { get } = {}) {
  const { port } = new URL(url);
  const body = get ? '' : JSON.stringify(INITIALIZE);
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, path: get ?? '/mcp', method: get ? 'GET' : 'POST', headers: {
      host, 'content-type': 'application/json', accept: 'application/json, text/event-stream', 'content-length': Buffer.byteLength(body),
    } }, (res) => { res.resume(); res.on('end', () => resolve(res.statusCode)); });
    req.on('error', reject);
    req.end(body);
  });
}

const call = (id, name, args, meta) => ({
  jsonrpc: '2.0', id, method: 'tools/call', params: { name, arguments: args, ...(meta ? { _meta: meta } : {}) },
});

test('event-stream replies: sessions, progress tied to the request (raw and through the SDK client), result last', async (t) => {
  const s = await startStandin(['--quiet']);
  t.after(() => s.stop());
  const { session, init } = await rawSession(s.editor);
  assert.equal(init.status, 200);
  assert.equal(init.headers.get('content-type'), 'text/event-stream');
  assert.match(session, UUID);

  const video = await rawSession(s.studio, { 'X-Selmo-Studio': '1' });
  const made = await rawPost(s.studio, call(2, 'generate_video_file', { prompt: 'p', duration_seconds: 2 }, { progressToken: 'tok-1' }),
    { session: video.session, headers: { 'X-Selmo-Studio': '1' } });
  assert.equal(made.headers.get('content-type'), 'text/event-stream');
  const messages = eventMessages(made.body);
  const progress = messages.filter((m) => m.method === 'notifications/progress');
  assert.ok(progress.length >= 2, `progress expected, got ${made.body}`);
  assert.ok(progress.every((m) => m.params.progressToken === 'tok-1' && m.params.total === 100));
  const values = progress.map((m) => m.params.progress);
  assert.deepEqual(values, [...values].sort((a, b) => a - b), 'progress only goes up');
  assert.equal(values.at(-1), 100);
  assert.equal(messages.at(-1).id, 2, 'the answer comes last');
  const clip = messages.at(-1).result.structuredContent.path;

  const quiet = await rawPost(s.editor, call(3, 'get_audio_duration', { audioPath: clip }), { session });
  const only = eventMessages(quiet.body);
  assert.equal(only.length, 1, `no progress without a token: ${quiet.body}`);
  assert.equal(only[0].result.content[0].text.endsWith(' s'), true);

  // Sessions are enforced as the SDK enforces them.
  assert.equal((await rawPost(s.editor, call(4, 'check_ffmpeg', {}))).status, 400);
  assert.equal((await rawPost(s.editor, call(5, 'check_ffmpeg', {}), { session: '00000000-0000-0000-0000-000000000000' })).status, 404);
  assert.equal(await statusWithHost(s.editor, 'example.com'), 403, 'a foreign Host header is refused');
  assert.equal(await statusWithHost(s.editor, 'localhost'), 200);

  // The SDK's own client sees the same progress when it asks for it.
  const studio = await connect(s.studio);
  t.after(() => studio.close());
  const seen = [];
  const result = await studio.callTool({ name: 'generate_music_file', arguments: { prompt: 'p', duration_seconds: 1 } },
    undefined, { onprogress: (p) => seen.push(p.progress) });
  assert.notEqual(result.isError, true, textOf(result));
  assert.ok(seen.length >= 1 && seen.at(-1) === 100, `progress seen: ${seen}`);
});

test('--json-response answers with one plain JSON object and drops notifications', async (t) => {
  const s = await startStandin(['--quiet', '--json-response']);
  t.after(() => s.stop());
  const { session, init } = await rawSession(s.studio);
  assert.equal(init.headers.get('content-type'), 'application/json');
  assert.equal(JSON.parse(init.body).result.protocolVersion, '2025-03-26');
  const reply = await rawPost(s.studio, call(2, 'generate_image_file', { prompt: 'json mode' }, { progressToken: 9 }), { session });
  assert.equal(reply.status, 200);
  assert.equal(reply.headers.get('content-type'), 'application/json');
  const message = JSON.parse(reply.body);
  assert.equal(message.id, 2);
  assert.match(message.result.structuredContent.path, /\.png$/);
  // The SDK client works against this form as well.
  const client = await connect(s.editor);
  t.after(() => client.close());
  assert.equal((await client.listTools()).tools.length, 5);
});

test('--require-studio-header makes the studio refuse requests without X-Selmo-Studio: 1', async (t) => {
  const s = await startStandin(['--quiet', '--require-studio-header']);
  t.after(() => s.stop());
  assert.equal((await rawPost(s.studio, INITIALIZE)).status, 400);
  assert.equal((await rawPost(s.studio, INITIALIZE, { headers: { 'X-Selmo-Studio': '0' } })).status, 400);
  assert.equal((await rawPost(s.studio, INITIALIZE, { headers: { 'X-Selmo-Studio': '1' } })).status, 200);
  assert.equal((await rawPost(s.editor, INITIALIZE)).status, 200, 'the editor asks for no header');
});

test('--only starts one application; a port in use is a clean failure; SIGINT ends it', async (t) => {
  const s = await startStandin(['--quiet', '--only', 'editor']);
  t.after(() => s.stop());
  assert.equal(s.studio, undefined);
  assert.match(s.editor, /^http:\/\/127\.0\.0\.1:\d+\/mcp$/);

  const port = new URL(s.editor).port;
  const server = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'server.js');
  const clash = spawn(process.execPath, [server, '--only', 'editor', '--editor-port', port, '--out', s.out], { stdio: ['ignore', 'pipe', 'pipe'] });
  let err = '';
  let out = '';
  clash.stderr.on('data', (d) => { err += d; });
  clash.stdout.on('data', (d) => { out += d; });
  const code = await new Promise((resolve) => clash.once('exit', resolve));
  assert.equal(code, 1);
  assert.match(err, new RegExp(`port ${port} is in use`));
  assert.doesNotMatch(out, /ready/);

  s.child.kill('SIGINT');
  assert.deepEqual(await s.exited, { code: 0, signal: null });
});

test('sessions: opened on initialize, ended by DELETE, counted by GET /standin/sessions', async (t) => {
  const s = await startStandin(['--require-studio-header']);
  t.after(() => s.stop());
  assert.deepEqual(await openSessions(s.editor), { status: 200, type: 'application/json; charset=utf-8', body: { open: 0 } });

  const clients = [];
  t.after(() => Promise.all(clients.map((c) => c.close())));
  for (let i = 0; i < 3; i += 1) clients.push(await connect(s.editor));
  clients.push(await connect(s.studio, { 'X-Selmo-Studio': '1' }));
  assert.deepEqual((await openSessions(s.editor)).body, { open: 3 });
  // Each application counts its own; the studio answers without its header, as it is no MCP request.
  assert.deepEqual((await openSessions(s.studio)).body, { open: 1 });
  await waitForLine(s, 'editor: session opened', 3);
  assert.equal(await statusWithHost(s.editor, 'example.com', { get: '/standin/sessions' }), 403, 'Host is checked here too');

  const ended = clients.slice(0, 2);
  const ids = ended.map((c) => c.transport.sessionId);
  for (const c of ended) await c.transport.terminateSession();
  assert.deepEqual((await openSessions(s.editor)).body, { open: 1 });
  await waitForLine(s, 'editor: session closed', 2);
  for (const session of ids) {
    const again = await rawPost(s.editor, { jsonrpc: '2.0', id: 9, method: 'tools/list' }, { session });
    assert.equal(again.status, 404, 'an ended session is gone');
  }
  // The session left alone still works.
  assert.equal((await clients[2].listTools()).tools.length, 5);

  await clients[2].transport.terminateSession();
  assert.deepEqual((await openSessions(s.editor)).body, { open: 0 });
  await waitForLine(s, 'editor: session closed', 3);
  assert.ok(!s.logLines().includes('studio: session closed'), 'only the editor\'s sessions ended');

  const unknown = await fetch(s.editor, { method: 'DELETE', headers: { 'mcp-session-id': ids[0] } });
  assert.equal(unknown.status, 404);
});

test('check_ffmpeg answers at once although ffmpeg is slow to start', async (t) => {
  // ffmpeg and ffprobe that take seconds to start, as on a loaded machine.
  const bin = mkdtempSync(path.join(tmpdir(), 'standin-slow-'));
  t.after(() => rmSync(bin, { recursive: true, force: true }));
  for (const program of ['ffmpeg', 'ffprobe']) {
    const real = execFileSync('sh', ['-c', `command -v ${program}`], { encoding: 'utf8' }).trim();
    writeFileSync(path.join(bin, program), `#!/bin/sh\nsleep 6\nexec ${real} "$@"\n`);
    chmodSync(path.join(bin, program), 0o755);
  }
  const s = await startStandin(['--quiet', '--only', 'editor'], { env: { PATH: `${bin}:${process.env.PATH}` } });
  t.after(() => s.stop());
  const editor = await connect(s.editor);
  t.after(() => editor.close());
  for (let i = 0; i < 2; i += 1) {
    const began = Date.now();
    const result = await editor.callTool({ name: 'check_ffmpeg', arguments: {} });
    const took = (Date.now() - began) / 1000;
    assert.notEqual(result.isError, true, textOf(result));
    assert.match(result.structuredContent.ffmpeg, /^ffmpeg version /);
    assert.equal(result.structuredContent.ffprobe, true);
    assert.ok(took < 2.5, `check_ffmpeg took ${took} s`);
  }
});
