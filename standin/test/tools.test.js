// Every tool of both applications, called once or twice through the SDK's client, with the
// media checked by ffprobe.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { startStandin, connect, textOf, mediaInfo, sizeOf } from '../test-support/standin.js';

const STUDIO_TOOLS = [
  'draft_storyboard', 'generate_image_file', 'generate_music_file', 'generate_video_file', 'import_media', 'list_gallery',
  'project_list', 'project_open', 'project_save', 'render_storyboard', 'stitch_video', 'text_to_speech', 'text_to_speech_local',
];
const EDITOR_TOOLS = ['check_ffmpeg', 'edit_video_clip', 'get_audio_duration', 'render_video', 'stitch_video'];

let standin;
let studio;
let editor;
// Media made early and used by later tests.
const made = {};

async function ok(client, name, args) {
  const result = await client.callTool({ name, arguments: args });
  assert.notEqual(result.isError, true, `${name} failed: ${textOf(result)}`);
  return result;
}

async function refused(client, name, args) {
  const result = await client.callTool({ name, arguments: args });
  assert.equal(result.isError, true, `${name} accepted ${JSON.stringify(args)}: ${textOf(result)}`);
  return textOf(result);
}

/** The made file: absolute, inside the output folder, non-empty. */
function fileOf(result) {
  const file = result.structuredContent?.path;
  assert.equal(typeof file, 'string', `no path in ${JSON.stringify(result)}`);
  assert.ok(path.isAbsolute(file), file);
  assert.ok(file.startsWith(standin.out + path.sep), `${file} is outside ${standin.out}`);
  assert.ok(sizeOf(file) > 0, `${file} is missing or empty`);
  return file;
}

function near(actual, expected, what) {
  assert.ok(Math.abs(actual - expected) <= 0.5, `${what}: ${actual} s, expected ${expected} s`);
}

before(async () => {
  standin = await startStandin(['--quiet']);
  studio = await connect(standin.studio, { 'X-Selmo-Studio': '1' });
  editor = await connect(standin.editor);
});

after(async () => {
  await studio?.close();
  await editor?.close();
  const how = await standin?.stop();
  assert.equal(how?.code, 0, 'the stand-in should exit cleanly on SIGTERM');
});

test('each application lists exactly its own tools', async () => {
  const names = async (c) => (await c.listTools()).tools.map((t) => t.name).sort();
  assert.deepEqual(await names(studio), STUDIO_TOOLS);
  assert.deepEqual(await names(editor), EDITOR_TOOLS);
});

test('generated media: image frame follows the aspect ratio, clip and music last as asked', async () => {
  const image = fileOf(await ok(studio, 'generate_image_file', { prompt: 'a red fox at dawn', model: 'm1', aspect_ratio: '9:16' }));
  const img = mediaInfo(image);
  assert.equal(img.video.codec, 'png');
  assert.ok(img.video.height > img.video.width, `portrait expected, got ${img.video.width}x${img.video.height}`);
  made.image = image;

  const video = fileOf(await ok(studio, 'generate_video_file', { prompt: 'waves', duration_seconds: 3 }));
  const vid = mediaInfo(video);
  near(vid.duration, 3, 'video');
  assert.equal(vid.video.codec, 'h264');
  assert.ok(vid.audio, 'the clip has a sound track');
  made.video = video;

  const music = fileOf(await ok(studio, 'generate_music_file', { prompt: 'calm', duration_seconds: 2 }));
  near(mediaInfo(music).duration, 2, 'music');
  made.music = music;
});

test('durations out of range are clamped, not refused', async () => {
  const video = fileOf(await ok(studio, 'generate_video_file', { prompt: 'short', duration_seconds: -3 }));
  near(mediaInfo(video).duration, 1, 'clamped video');
});

test('speech: both tools make audio, and the local rate speeds it up', async () => {
  const text = 'Hello from the stand-in, speaking slowly and then quickly';
  const plain = fileOf(await ok(studio, 'text_to_speech', { text, voice: 'qq' }));
  const normal = fileOf(await ok(studio, 'text_to_speech_local', { text, rate: null }));
  const fast = fileOf(await ok(studio, 'text_to_speech_local', { text, voice: 'en', rate: 2 }));
  const [p, n, f] = [plain, normal, fast].map((file) => mediaInfo(file).duration);
  assert.ok(Math.abs(p - n) < 0.3, `same default speed: ${p} vs ${n}`);
  assert.ok(f < n * 0.7, `rate 2 should be clearly shorter: ${f} vs ${n}`);
  made.speech = plain;
  assert.match(await refused(studio, 'text_to_speech_local', { text, voice: 'qq' }), /not installed/);
});

test('stitch on either application: stills for seconds_per_image, clips in full, audio laid under', async () => {
  for (const [client, width, height] of [[studio, 320, 180], [editor, undefined, undefined]]) {
    const args = { image_paths: [made.image, made.video], audio_path: made.speech, seconds_per_image: 2 };
    if (width) Object.assign(args, { width, height, fps: 15 });
    const result = await ok(client, 'stitch_video', args);
    const info = mediaInfo(fileOf(result));
    near(info.duration, 5, 'stitched');
    assert.ok(info.audio);
    if (width) assert.deepEqual([info.video.width, info.video.height], [width, height]);
  }
  assert.match(await refused(editor, 'stitch_video', { image_paths: [made.speech] }), /audio/);
});

test('render_video renders the timeline at its frame size, with its trims and title card', async () => {
  const timeline = {
    title: 'My cut',
    clips: [{ path: made.video, start: 0.5, end: 2 }, { path: made.image, seconds: 1 }],
    width: 360, height: 640, fps: 24, crf: 30, note: 'members of its own are kept by the editor',
  };
  const result = await ok(editor, 'render_video', timeline);
  const info = mediaInfo(fileOf(result));
  near(info.duration, 2 + 1.5 + 1, 'timeline');
  assert.deepEqual([info.video.width, info.video.height], [360, 640]);
  assert.match(await refused(editor, 'render_video', { clips: [made.video], width: 10, height: 10, fps: 30, crf: 20.5 }), /crf/);
  assert.match(await refused(editor, 'render_video', { clips: [], width: 64, height: 64, fps: 30, crf: 20 }), /no clips/);
});

test('edit_video_clip trims and changes speed, by file path or by gallery id', async () => {
  const byPath = await ok(editor, 'edit_video_clip', {
    filePath: made.video, trimStartMs: 500, trimEndMs: 2000, speed: 1.5, prompt: 'trimmed',
    textOverlays: [{ text: 'hi', start: 0, end: 0.5, position: 'top' }, 'plain text', 42],
  });
  near(mediaInfo(fileOf(byPath)).duration, 1, 'trimmed and sped up');
  assert.equal(byPath.structuredContent.overlays, 2);

  const id = path.relative(standin.out, made.video);
  const byId = await ok(editor, 'edit_video_clip', { galleryId: id, trimEndMs: 1500, speed: null });
  near(mediaInfo(fileOf(byId)).duration, 1.5, 'trimmed by gallery id');

  const cases = [
    [{}, /exactly one of galleryId and filePath/],
    [{ galleryId: id, filePath: made.video }, /exactly one/],
    [{ filePath: made.video, trimStartMs: 2000, trimEndMs: 1000 }, /nothing left/],
    [{ filePath: made.video, speed: 0 }, /speed/],
    [{ galleryId: 'videos/none.mp4' }, /no gallery item/],
    [{ filePath: made.image }, /not a video clip/],
  ];
  for (const [args, why] of cases) assert.match(await refused(editor, 'edit_video_clip', args), why);
});

test('get_audio_duration measures what ffprobe measures and names no path', async () => {
  const result = await ok(editor, 'get_audio_duration', { audioPath: made.speech });
  const expected = mediaInfo(made.speech).duration;
  assert.ok(Math.abs(result.structuredContent.seconds - expected) < 0.01);
  assert.equal(textOf(result), `${expected.toFixed(2)} s`);
  assert.equal(result.structuredContent.path, undefined);
  assert.match(await refused(editor, 'get_audio_duration', { audioPath: made.image }), /no audio/);
  assert.match(await refused(editor, 'get_audio_duration', { audioPath: '/no/such.wav' }), /no such/);
});

test('check_ffmpeg reports the engine', async () => {
  const result = await ok(editor, 'check_ffmpeg', {});
  assert.match(result.structuredContent.ffmpeg, /^ffmpeg version /);
  assert.equal(typeof result.structuredContent.drawtext, 'boolean');
  assert.match(textOf(result), /^ffmpeg /);
});

test('storyboards: render narrates and honours scene seconds, draft is quick, bad JSON is refused', async () => {
  const board = JSON.stringify({ title: 'Morning', scenes: [{ text: 'A', seconds: 2 }, { text: 'B', seconds: 3, image: made.image }] });
  const rendered = await ok(studio, 'render_storyboard', { storyboard_json: board, name: 'morning' });
  const info = mediaInfo(fileOf(rendered));
  near(info.duration, 1.5 + 2 + 3, 'rendered storyboard');
  assert.ok(info.audio);

  const drafted = await ok(studio, 'draft_storyboard', { storyboard_json: board });
  assert.equal(mediaInfo(fileOf(drafted)).video.width, 320);
  assert.ok(sizeOf(drafted.structuredContent.storyboard_path) > 0);

  // Any JSON is a storyboard; unknown shapes give one card.
  for (const doc of ['42', '"just words"', '{"whatever": [1, 2]}', '["one", {"caption": "two"}]']) {
    fileOf(await ok(studio, 'draft_storyboard', { storyboard_json: doc }));
  }
  const cases = [
    [{ storyboard_json: 'not json' }, /not valid JSON/],
    [{}, /exactly one of storyboard_json and project_id/],
    [{ storyboard_json: '{}', project_id: 'x' }, /exactly one/],
    [{ project_id: 'no-such-project' }, /no project/],
  ];
  for (const [args, why] of cases) assert.match(await refused(studio, 'render_storyboard', args), why);
});

test('projects: save upserts by name or id, list shows the last render, open and render by name', async () => {
  const board = JSON.stringify({ scenes: [{ text: 'one', seconds: 1 }] });
  const first = await ok(studio, 'project_save', { name: 'demo', storyboard_json: board });
  const { id } = first.structuredContent;
  assert.ok(sizeOf(fileOf(first)) > 0);
  const again = await ok(studio, 'project_save', { name: 'demo', storyboard_json: '["changed"]' });
  assert.equal(again.structuredContent.id, id, 'saving the same name again replaces the project');
  const chosen = await ok(studio, 'project_save', { name: 'other', storyboard_json: board, project_id: 'my-id' });
  assert.equal(chosen.structuredContent.id, 'my-id');
  assert.match(await refused(studio, 'project_save', { name: 'x', storyboard_json: '{' }), /not valid JSON/);
  assert.match(await refused(studio, 'project_save', { name: 'x', storyboard_json: '{}', project_id: '../up' }), /project_id/);

  let list = (await ok(studio, 'project_list', {})).structuredContent.projects;
  assert.deepEqual(list.map((p) => p.name).sort(), ['demo', 'other']);
  assert.ok(list.every((p) => p.last_render === null));

  const opened = await ok(studio, 'project_open', { id: 'demo' });
  assert.equal(opened.structuredContent.id, id);
  assert.equal(opened.structuredContent.staged, true);
  assert.match(await refused(studio, 'project_open', { id: 'nope' }), /no project/);

  const render = fileOf(await ok(studio, 'render_storyboard', { project_id: 'demo' }));
  list = (await ok(studio, 'project_list', {})).structuredContent.projects;
  assert.equal(list.find((p) => p.id === id).last_render, render);
  const listed = await studio.callTool({ name: 'project_list', arguments: {} });
  assert.equal(textOf(listed).split('\n').length, 2, 'one text line per project');
});

test('gallery filters by type and limit; import copies files in', async () => {
  const all = (await ok(studio, 'list_gallery', {})).structuredContent.items;
  assert.ok(all.some((it) => it.path === made.image) && all.some((it) => it.path === made.music));
  const audio = await ok(studio, 'list_gallery', { type: 'audio', limit: 2 });
  assert.equal(audio.structuredContent.items.length, 2);
  assert.ok(audio.structuredContent.items.every((it) => it.type === 'audio'));
  assert.equal(textOf(audio).split('\n').length, 2, 'one text line per item');
  assert.match(await refused(studio, 'list_gallery', { type: 'pictures' }), /unknown media type/);

  const outside = path.join(standin.out, '..', `outside-${process.pid}.txt`);
  writeFileSync(outside, 'not media');
  const one = await ok(studio, 'import_media', { paths: [made.image], note: 'from a test' });
  const copy = fileOf(one);
  assert.ok(copy.includes(`${path.sep}imported${path.sep}`));
  assert.equal(sizeOf(copy), sizeOf(made.image));
  const two = await ok(studio, 'import_media', { paths: [made.image, made.speech], type: 'image' });
  assert.equal(two.structuredContent.paths.length, 2);
  assert.equal(textOf(two).split('\n').length, 2);
  assert.match(await refused(studio, 'import_media', { paths: [outside] }), /not an image, video or audio/);
  assert.match(await refused(studio, 'import_media', { paths: ['/no/such/file.png'] }), /no such file/);
});

test('arguments outside a tool\'s schema are refused', async () => {
  const cases = [
    [studio, 'generate_image_file', { prompt: 'x', seed: 1 }],
    [studio, 'generate_image_file', { prompt: 'x', duration_seconds: 3 }],
    [studio, 'generate_music_file', { prompt: 'x', aspect_ratio: '1:1' }],
    [studio, 'generate_video_file', { prompt: 'x', duration_seconds: 2.5 }],
    [studio, 'generate_video_file', { prompt: 'x', duration_seconds: '3' }],
    [studio, 'text_to_speech', { text: 'x', rate: 1.0 }],
    [studio, 'text_to_speech_local', { text: 'x', rate: '1.5' }],
    [studio, 'render_storyboard', { storyboard_json: { scenes: [] } }],
    [studio, 'project_save', { name: 'x', storyboard_json: '{}', id: 'y' }],
    [studio, 'project_list', { all: true }],
    [studio, 'project_open', { name: 'demo' }],
    [studio, 'list_gallery', { limit: 2.5 }],
    [studio, 'import_media', { paths: 'one.png' }],
    [studio, 'stitch_video', { image_paths: [], seconds_per_image: 3 }],
    [editor, 'stitch_video', { image_paths: ['a.png'], audio: 'b.wav' }],
    [editor, 'edit_video_clip', { filePath: 'a.mp4', trimStart: 5 }],
    [editor, 'edit_video_clip', { filePath: 'a.mp4', trimStartMs: 1.5 }],
    [editor, 'get_audio_duration', { path: 'a.wav' }],
    [editor, 'render_video', { clips: [], width: 1080, height: 1920, fps: 30 }],
    [editor, 'render_video', { clips: [], width: '1080', height: 1920, fps: 30, crf: 20 }],
    [editor, 'check_ffmpeg', { verbose: true }],
  ];
  for (const [client, name, args] of cases) await refused(client, name, args);
  assert.match(await refused(studio, 'no_such_tool', {}), /not found/);
  assert.match(await refused(editor, 'generate_image_file', { prompt: 'x' }), /not found/, 'the editor does not generate');
});
