// Cancelled calls: notifications/cancelled (the SDK client sends it when a call's signal is
// aborted) stops the work, leaves no output behind, and is logged. --tool-delay keeps a call in
// flight long enough to cancel it.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import {
  startStandin, connect, textOf, sizeOf, waitFor, waitForLine, filesUnder, childrenOf, rawSession, rawPost, eventMessages, within,
} from '../test-support/standin.js';

const STUDIO = { 'X-Selmo-Studio': '1' };
const CANCELLED = (app, name) => new RegExp(`^${app}: ${name} cancelled (\\d+\\.\\d\\d)s$`);

// Inputs made here with ffmpeg, so that no tool has to run before the tests.
let inputs;

before(() => {
  inputs = mkdtempSync(path.join(tmpdir(), 'standin-inputs-'));
  const ff = (...args) => execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', ...args]);
  ff('-f', 'lavfi', '-i', 'testsrc2=s=320x180', '-frames:v', '1', path.join(inputs, 'still.png'));
  ff('-f', 'lavfi', '-i', 'testsrc2=s=320x180:r=24:d=2', '-f', 'lavfi', '-i', 'sine=d=2',
    '-c:v', 'libx264', '-preset', 'ultrafast', '-c:a', 'aac', '-shortest', path.join(inputs, 'clip.mp4'));
});

after(() => rmSync(inputs, { recursive: true, force: true }));

/**
 * Starts a call and cancels it as soon as the stand-in logged that it started (or, when `when` is
 * given, once `when(progress)` holds for a progress notification). Once the cancelled line is in
 * the log, resolves with {seconds} (what the line reports) and {latency} (seconds from the cancel
 * to the line).
 */
async function cancelCall(standin, client, app, name, args, { when, before: beforeCancel } = {}) {
  const startedLine = `${app}: ${name} started`;
  const startedBefore = standin.logLines().filter((l) => l === startedLine).length;
  const cancelledBefore = standin.logLines().filter((l) => CANCELLED(app, name).test(l)).length;
  const abort = new AbortController();
  let moment;
  let noStart;
  const fired = new Promise((resolve, reject) => { moment = resolve; noStart = reject; });
  const options = { signal: abort.signal, timeout: 600000 };
  if (when) options.onprogress = (p) => { if (when(p)) moment(); };
  const call = client.callTool({ name, arguments: args }, undefined, options);
  // The answer must never come: a call that ends on its own fails the test here.
  const settled = call.then((result) => `answered: ${textOf(result)}`, () => null);
  if (!when) waitForLine(standin, startedLine, startedBefore + 1).then(moment, noStart);
  const outcome = await Promise.race([fired.then(() => null), settled]);
  assert.equal(outcome, null, `${name} ended before it could be cancelled`);
  beforeCancel?.();
  const cancelledAt = Date.now();
  abort.abort('the user gave up');
  assert.equal(await settled, null, `${name} answered although cancelled`);
  const line = await waitFor(() => {
    const lines = standin.logLines().filter((l) => CANCELLED(app, name).test(l));
    return lines.length > cancelledBefore && lines.at(-1);
  }, () => `the cancelled line of ${name} in:\n${standin.stderr()}`);
  assert.ok(!standin.logLines().some((l) => l.startsWith(`${app}: ${name} ok `)), `${name} also logged ok:\n${standin.stderr()}`);
  return { seconds: Number(CANCELLED(app, name).exec(line)[1]), latency: (Date.now() - cancelledAt) / 1000 };
}

test('with a delay set: a cancelled render leaves no file, is logged, and the session goes on', async (t) => {
  // The delay comes from the environment here; --tool-delay is the same knob.
  const standin = await startStandin([], { env: { SELMO_STANDIN_TOOL_DELAY_MS: '1000' } });
  t.after(() => standin.stop());
  const studio = await connect(standin.studio, STUDIO);
  t.after(() => studio.close());
  const editor = await connect(standin.editor);
  t.after(() => editor.close());

  const board = JSON.stringify({ title: 'Never', scenes: Array.from({ length: 12 }, (_, i) => ({ text: `scene ${i}`, seconds: 10 })) });
  const made = filesUnder(standin.out);
  await cancelCall(standin, studio, 'studio', 'render_storyboard', { storyboard_json: board, name: 'never' });
  assert.deepEqual(filesUnder(standin.out), made, 'the cancelled render left a file');

  // The same session takes the next call, and it runs to its end.
  const next = await studio.callTool({ name: 'render_storyboard', arguments: { storyboard_json: '["after"]', name: 'after' } });
  assert.notEqual(next.isError, true, textOf(next));
  assert.ok(sizeOf(next.structuredContent.path) > 0);
  assert.deepEqual(filesUnder(standin.out), [...made, path.relative(standin.out, next.structuredContent.path)].sort());
  assert.ok(standin.logLines().some((l) => /^studio: render_storyboard ok \d+\.\d\ds$/.test(l)));

  // Cancelled in the middle of encoding: ffmpeg is killed and its partial file removed. Ten minutes
  // of 1080p take minutes to encode; a call that went on to its end would not be done in time.
  const frames = path.join(standin.out, 'compositions');
  let partial;
  const long = Array.from({ length: 10 }, () => ({ path: path.join(inputs, 'still.png'), seconds: 60 }));
  const { latency } = await cancelCall(standin, editor, 'editor', 'render_video', {
    clips: long, width: 1920, height: 1080, fps: 60, crf: 20,
  }, {
    when: (p) => p.progress > 10, // the encoding has begun
    before: () => { partial = filesUnder(frames); },
  });
  assert.equal(partial.length, 1, 'ffmpeg had its output open when the call was cancelled');
  assert.deepEqual(filesUnder(frames), [], 'the partial output is still there');
  assert.deepEqual(childrenOf(standin.child.pid), [], 'a program of the cancelled call still runs');
  assert.ok(latency < 20, `the render went on for ${latency} s after the cancel`);
});

test('a call cancelled during the delay ends at once, for every kind of tool', async (t) => {
  // The delay is far longer than the test may take: only a cancel can end these calls.
  const standin = await startStandin(['--tool-delay', '600000']);
  t.after(() => standin.stop());
  const studio = await connect(standin.studio, STUDIO);
  t.after(() => studio.close());
  const editor = await connect(standin.editor);
  t.after(() => editor.close());

  const still = path.join(inputs, 'still.png');
  const clip = path.join(inputs, 'clip.mp4');
  const board = JSON.stringify({ scenes: ['one', 'two'] });
  const cases = [
    [studio, 'studio', 'generate_video_file', { prompt: 'waves', duration_seconds: 3 }],
    [studio, 'studio', 'generate_music_file', { prompt: 'calm', duration_seconds: 2 }],
    [studio, 'studio', 'text_to_speech', { text: 'never said' }],
    [studio, 'studio', 'draft_storyboard', { storyboard_json: board }],
    [studio, 'studio', 'project_save', { name: 'never', storyboard_json: board }],
    [studio, 'studio', 'stitch_video', { image_paths: [still, clip] }],
    [editor, 'editor', 'render_video', { clips: [clip], width: 320, height: 180, fps: 24, crf: 30 }],
    [editor, 'editor', 'edit_video_clip', { filePath: clip, trimEndMs: 1000 }],
    [editor, 'editor', 'check_ffmpeg', {}],
  ];
  for (const [client, app, name, args] of cases) {
    const { seconds } = await cancelCall(standin, client, app, name, args);
    assert.ok(seconds < 60, `${name} took ${seconds} s to end: it waited instead of stopping`);
  }
  assert.deepEqual(filesUnder(standin.out), []);
});

test('ending the session cancels its call in flight', async (t) => {
  const standin = await startStandin(['--tool-delay', '600000']);
  t.after(() => standin.stop());
  const studio = await connect(standin.studio, STUDIO);
  t.after(() => studio.close());

  const call = studio.callTool({ name: 'generate_video_file', arguments: { prompt: 'orphan' } }, undefined, { timeout: 600000 });
  call.catch(() => {});
  await waitForLine(standin, 'studio: generate_video_file started');
  await studio.transport.terminateSession();
  await waitForLine(standin, 'studio: session closed');
  await waitFor(() => standin.logLines().some((l) => CANCELLED('studio', 'generate_video_file').test(l)),
    () => `the cancelled line in:\n${standin.stderr()}`);
  assert.deepEqual(filesUnder(standin.out), []);
});

test('a raw client: the event stream of the cancelled call ends, with no answer on it', async (t) => {
  const standin = await startStandin(['--tool-delay', '600000', '--only', 'editor']);
  t.after(() => standin.stop());
  const { session } = await rawSession(standin.editor);
  const call = { jsonrpc: '2.0', id: 7, method: 'tools/call', params: { name: 'check_ffmpeg', arguments: {} } };
  const reply = rawPost(standin.editor, call, { session });
  await waitForLine(standin, 'editor: check_ffmpeg started');
  const cancel = { jsonrpc: '2.0', method: 'notifications/cancelled', params: { requestId: 7, reason: 'stop' } };
  assert.equal((await rawPost(standin.editor, cancel, { session })).status, 202);
  const { status, body } = await within(reply, 'the end of the cancelled call\'s event stream');
  assert.equal(status, 200);
  assert.deepEqual(eventMessages(body).filter((m) => m.id !== undefined), []);
  assert.ok(standin.logLines().some((l) => CANCELLED('editor', 'check_ffmpeg').test(l)), standin.stderr());
  // The session goes on: a call without the delay would answer, this one is refused by its schema at once.
  const next = eventMessages((await rawPost(standin.editor, { ...call, id: 8, params: { name: 'check_ffmpeg', arguments: { x: 1 } } }, { session })).body);
  assert.equal(next.at(-1).id, 8);
});
