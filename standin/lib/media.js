// Media helpers: everything the stand-in makes goes through ffmpeg, ffprobe and espeak-ng.
// Media is kept small and encoded with the fastest presets, so a tool answers in well under
// two seconds on a small machine.

import { spawn } from 'node:child_process';
import { mkdtemp, rm, writeFile, readFile, stat } from 'node:fs/promises';
import { setTimeout as sleep } from 'node:timers/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';

export const IMAGE_EXT = new Set(['.png', '.jpg', '.jpeg', '.webp', '.bmp', '.gif', '.tif', '.tiff']);
export const VIDEO_EXT = new Set(['.mp4', '.mov', '.m4v', '.mkv', '.webm', '.avi']);
export const AUDIO_EXT = new Set(['.wav', '.mp3', '.m4a', '.aac', '.ogg', '.oga', '.flac', '.opus']);

/** The gallery's kind of a file, from its name: "image", "video", "audio" or null. */
export function kindOf(file) {
  const ext = path.extname(file).toLowerCase();
  if (IMAGE_EXT.has(ext)) return 'image';
  if (VIDEO_EXT.has(ext)) return 'video';
  if (AUDIO_EXT.has(ext)) return 'audio';
  return null;
}

// Children still running, so that shutdown can end them.
const running = new Set();

export function killAll() {
  for (const child of running) {
    try { child.kill('SIGKILL'); } catch { /* already gone */ }
  }
  running.clear();
}

export class ToolFailure extends Error {}

/** Throws when the client has cancelled the call that `signal` belongs to. */
export function stopIfCancelled(signal) {
  if (signal?.aborted) throw new ToolFailure('request cancelled');
}

/** Waits `ms` milliseconds, or less when the call is cancelled meanwhile (then throws). */
export async function pause(ms, signal) {
  stopIfCancelled(signal);
  if (!(ms > 0)) return;
  try {
    await sleep(ms, undefined, { signal });
  } catch (err) {
    stopIfCancelled(signal);
    throw err;
  }
}

/**
 * Runs a program to its end. Resolves with its standard output; rejects with a one-line
 * reason that ends in the last line the program wrote to standard error.
 * onStdoutLine sees each line of standard output as it arrives.
 */
export function run(program, args, { signal, onStdoutLine, input } = {}) {
  return new Promise((resolve, reject) => {
    try {
      stopIfCancelled(signal);
    } catch (err) {
      reject(err);
      return;
    }
    let child;
    try {
      child = spawn(program, args, { stdio: [input === undefined ? 'ignore' : 'pipe', 'pipe', 'pipe'] });
    } catch (err) {
      reject(new ToolFailure(`${program} could not start: ${err.message}`));
      return;
    }
    running.add(child);
    let out = '';
    let err = '';
    let pending = '';
    child.stdout.setEncoding('utf8');
    child.stderr.setEncoding('utf8');
    child.stdout.on('data', (chunk) => {
      if (out.length < 1 << 20) out += chunk;
      if (onStdoutLine) {
        pending += chunk;
        let nl;
        while ((nl = pending.indexOf('\n')) >= 0) {
          onStdoutLine(pending.slice(0, nl).trim());
          pending = pending.slice(nl + 1);
        }
      }
    });
    child.stderr.on('data', (chunk) => {
      err += chunk;
      if (err.length > 64 * 1024) err = err.slice(-32 * 1024);
    });
    if (input !== undefined) child.stdin.end(input);
    const onAbort = () => child.kill('SIGKILL');
    signal?.addEventListener('abort', onAbort, { once: true });
    child.on('error', (e) => {
      running.delete(child);
      signal?.removeEventListener('abort', onAbort);
      const hint = e.code === 'ENOENT' ? ` (${program} is not installed; apt-get install ${packageOf(program)})` : '';
      reject(new ToolFailure(`${program} could not start: ${e.message}${hint}`));
    });
    child.on('close', (code, sig) => {
      running.delete(child);
      signal?.removeEventListener('abort', onAbort);
      if (signal?.aborted) return reject(new ToolFailure('request cancelled'));
      if (code === 0) return resolve(out);
      const last = err.trim().split('\n').filter(Boolean).slice(-1)[0] || `exit ${code ?? sig}`;
      reject(new ToolFailure(`${program} failed: ${last.trim()}`));
    });
  });
}

function packageOf(program) {
  return program === 'espeak-ng' ? 'espeak-ng' : 'ffmpeg';
}

/**
 * Runs ffmpeg with the given arguments (inputs, filters and output). progress(seconds) is called
 * as ffmpeg reports how far into the output it has encoded.
 */
export function ffmpeg(args, { signal, progress } = {}) {
  const full = ['-hide_banner', '-nostdin', '-loglevel', 'error', '-y'];
  if (progress) full.push('-progress', 'pipe:1', '-nostats');
  full.push(...args);
  return run('ffmpeg', full, {
    signal,
    onStdoutLine: progress
      ? (line) => {
          const m = /^out_time_us=(\d+)/.exec(line);
          if (m) progress(Number(m[1]) / 1e6);
        }
      : undefined,
  });
}

/** What ffprobe says about a file: duration in seconds (or null), stream kinds, first video size. */
export async function probe(file, { signal } = {}) {
  let text;
  try {
    text = await run('ffprobe', ['-v', 'error', '-show_entries',
      'format=duration:stream=codec_type,codec_name,width,height,duration', '-of', 'json', file], { signal });
  } catch (err) {
    if (err.message.startsWith('ffprobe could not start')) throw err;
    throw new ToolFailure(`${file} is not a media file ffprobe can read`);
  }
  const info = JSON.parse(text);
  const streams = info.streams ?? [];
  const video = streams.find((s) => s.codec_type === 'video');
  let duration = Number.parseFloat(info.format?.duration);
  if (!Number.isFinite(duration)) duration = null;
  return {
    duration,
    hasAudio: streams.some((s) => s.codec_type === 'audio'),
    hasVideo: Boolean(video),
    videoCodec: video?.codec_name ?? null,
    width: video?.width ?? null,
    height: video?.height ?? null,
  };
}

let drawtextCheck = null;

/** Whether ffmpeg here can draw text (drawtext built in and a font found). Asked once. */
export function canDrawText() {
  drawtextCheck ??= ffmpeg(['-f', 'lavfi', '-i', 'color=c=black:s=64x64:d=0.1',
    '-vf', 'drawtext=text=ok:fontsize=12', '-frames:v', '1', '-f', 'null', '-'])
    .then(() => true, () => false);
  return drawtextCheck;
}

/** The first line of `ffmpeg -version`, or null when ffmpeg is missing. */
export async function versionLine(program) {
  try {
    const out = await run(program, program === 'espeak-ng' ? ['--version'] : ['-version']);
    return out.split('\n')[0].trim();
  } catch {
    return null;
  }
}

let engineCheck = null;

/**
 * The media engine as check_ffmpeg reports it: {ffmpeg, ffprobe (version lines or null), drawtext}.
 * Asked once; the server asks before it says "ready", so the answer never waits for ffmpeg to start.
 */
export function engineFacts() {
  engineCheck ??= Promise.all([versionLine('ffmpeg'), versionLine('ffprobe'), canDrawText()])
    .then(([ffmpeg, ffprobe, drawtext]) => ({ ffmpeg, ffprobe, drawtext }));
  return engineCheck;
}

/** A scratch folder for one tool call, removed by the returned cleanup. */
export async function scratch() {
  // Filter graphs name files in it, so its path must need no escaping.
  let base = tmpdir();
  if (!/^[A-Za-z0-9/_.-]+$/.test(base)) base = '/tmp';
  const dir = await mkdtemp(path.join(base, 'selmo-standin-'));
  let n = 0;
  return {
    dir,
    file: (ext) => path.join(dir, `f${n++}${ext}`),
    cleanup: () => rm(dir, { recursive: true, force: true }),
  };
}

/** Wraps text to lines of at most `width` characters, at most `maxLines` lines. */
export function wrap(text, width, maxLines = 6) {
  const words = String(text).replace(/\s+/g, ' ').trim().split(' ').filter(Boolean);
  const lines = [];
  let line = '';
  for (let word of words) {
    while (word.length > width) {
      if (line) { lines.push(line); line = ''; }
      lines.push(word.slice(0, width));
      word = word.slice(width);
    }
    if (!line) line = word;
    else if (line.length + 1 + word.length <= width) line += ` ${word}`;
    else { lines.push(line); line = word; }
  }
  if (line) lines.push(line);
  if (lines.length > maxLines) {
    lines.length = maxLines;
    lines[maxLines - 1] = `${lines[maxLines - 1].slice(0, Math.max(0, width - 1))}…`;
  }
  return lines.join('\n');
}

const PALETTE = ['0x1d3557', '0x2a4d3e', '0x5b2a4d', '0x3d3b8e', '0x6b3e26', '0x264653', '0x4a4e69', '0x7a2e3a'];

/** A background colour picked from the text, so different prompts give different cards. */
export function colorFor(text) {
  return PALETTE[hashOf(text) % PALETTE.length];
}

/** A small stable hash of a text. */
export function hashOf(text) {
  let h = 0;
  for (const ch of String(text)) h = (h * 31 + ch.codePointAt(0)) >>> 0;
  return h;
}

/**
 * A drawtext filter that writes `text` (read from a file, so no escaping is needed) centred, or at
 * the bottom when `at` is "bottom". Returns the filter text.
 */
export async function textFilter(sc, text, { width, height, at = 'center', size, enable, color = 'white', x, y }) {
  const fontsize = size ?? Math.max(10, Math.round(Math.min(width, height) / 12));
  const perLine = Math.max(8, Math.floor((width * 0.9) / (fontsize * 0.6)));
  const file = sc.file('.txt');
  await writeFile(file, wrap(text, perLine));
  const parts = [
    `textfile='${file}'`,
    'expansion=none',
    `fontcolor=${color}`,
    `fontsize=${fontsize}`,
    'line_spacing=6',
    'box=1',
    'boxcolor=black@0.35',
    'boxborderw=8',
    `x=${x ?? '(w-text_w)/2'}`,
    `y=${y ?? (at === 'bottom' ? 'h-text_h-h/12' : '(h-text_h)/2')}`,
  ];
  if (enable) parts.push(`enable='${enable}'`);
  return `drawtext=${parts.join(':')}`;
}

/** Frame size for an aspect ratio such as "16:9", fitted to a small long side; even numbers. */
export function frameFor(aspect, longSide = 640) {
  let w = 16;
  let h = 9;
  if (aspect !== undefined) {
    const m = /^\s*(\d+(?:\.\d+)?)\s*[:x/]\s*(\d+(?:\.\d+)?)\s*$/i.exec(aspect);
    if (!m || Number(m[1]) <= 0 || Number(m[2]) <= 0) {
      throw new ToolFailure(`aspect_ratio '${aspect}' is not a ratio such as 16:9, 9:16 or 1:1`);
    }
    w = Number(m[1]);
    h = Number(m[2]);
  }
  const r = Math.min(4, Math.max(1 / 4, w / h));
  const even = (v) => Math.max(16, 2 * Math.round(v / 2));
  return r >= 1 ? { width: even(longSide), height: even(longSide / r) } : { width: even(longSide * r), height: even(longSide) };
}

export const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

/** Duration of a PCM WAV file as espeak-ng writes it, from its header; null if unreadable. */
export async function wavSeconds(file) {
  const buf = await readFile(file);
  if (buf.length < 44 || buf.toString('ascii', 0, 4) !== 'RIFF') return null;
  let off = 12;
  let byteRate = null;
  while (off + 8 <= buf.length) {
    const id = buf.toString('ascii', off, off + 4);
    let size = buf.readUInt32LE(off + 4);
    if (id === 'fmt ') byteRate = buf.readUInt32LE(off + 16);
    if (id === 'data') {
      // espeak-ng writing to a file leaves a placeholder size when it streams; trust the file.
      if (size === 0 || size === 0xffffffff || off + 8 + size > buf.length) size = buf.length - off - 8;
      return byteRate ? size / byteRate : null;
    }
    off += 8 + size + (size % 2);
  }
  return null;
}

/** Speaks `text` into a WAV file with espeak-ng. wpm is words per minute. */
export async function speak(sc, text, out, { voice, wpm, signal } = {}) {
  const file = sc.file('.txt');
  await writeFile(file, text);
  const args = ['-w', out, '-f', file];
  if (voice) args.unshift('-v', voice);
  if (wpm) args.unshift('-s', String(Math.round(wpm)));
  await run('espeak-ng', args, { signal });
}

export async function nonEmpty(file) {
  const st = await stat(file);
  if (!st.isFile() || st.size === 0) throw new ToolFailure(`the output ${file} came out empty`);
  return st.size;
}

const AUDIO_NORM = 'aresample=44100,aformat=sample_fmts=fltp:channel_layouts=stereo';

/**
 * Renders a sequence of segments into one mp4.
 * A segment is one of
 *   {kind: "card", text, seconds, color?, narration?}   a title card (test pattern without drawtext)
 *   {kind: "image", path, seconds, text?, narration?}   a still shown for `seconds`
 *   {kind: "clip", path, start, seconds, hasAudio}      part of a video file
 * narration is a WAV file laid under the segment, cut or padded to its length.
 * `audio` (a file) replaces the whole sound track when given.
 */
export async function renderSegments(sc, segments, { width, height, fps, crf = 28, audio, out, signal, progress }) {
  const drawtext = await canDrawText();
  const inputs = [];
  const filters = [];
  const labels = [];
  let index = 0;
  const addInput = (...args) => {
    inputs.push(...args);
    return index++;
  };
  const fit = `scale=${width}:${height}:force_original_aspect_ratio=decrease,` +
    `pad=${width}:${height}:(ow-iw)/2:(oh-ih)/2:color=black,setsar=1,fps=${fps},format=yuv420p`;
  let total = 0;
  for (const [i, seg] of segments.entries()) {
    const secs = Number(seg.seconds.toFixed(3));
    total += secs;
    let v;
    if (seg.kind === 'card') {
      const src = drawtext
        ? `color=c=${seg.color ?? colorFor(seg.text)}:s=${width}x${height}:r=${fps}:d=${secs}`
        : `testsrc2=s=${width}x${height}:r=${fps}:d=${secs}`;
      v = addInput('-f', 'lavfi', '-i', src);
      const text = drawtext && seg.text ? `,${await textFilter(sc, seg.text, { width, height })}` : '';
      filters.push(`[${v}:v]format=yuv420p,setsar=1${text},setpts=PTS-STARTPTS[v${i}]`);
    } else if (seg.kind === 'image') {
      v = addInput('-loop', '1', '-framerate', String(fps), '-t', String(secs), '-i', seg.path);
      const text = drawtext && seg.text ? `,${await textFilter(sc, seg.text, { width, height, at: 'bottom' })}` : '';
      filters.push(`[${v}:v]${fit}${text},trim=duration=${secs},setpts=PTS-STARTPTS[v${i}]`);
    } else {
      v = addInput('-ss', String(seg.start ?? 0), '-t', String(secs), '-i', seg.path);
      filters.push(`[${v}:v]${fit},trim=duration=${secs},setpts=PTS-STARTPTS[v${i}]`);
    }
    if (audio) continue;
    if (seg.kind === 'clip' && seg.hasAudio) {
      filters.push(`[${v}:a]${AUDIO_NORM},apad,atrim=0:${secs},asetpts=PTS-STARTPTS[a${i}]`);
    } else if (seg.narration) {
      const a = addInput('-i', seg.narration);
      filters.push(`[${a}:a]${AUDIO_NORM},apad,atrim=0:${secs},asetpts=PTS-STARTPTS[a${i}]`);
    } else {
      const a = addInput('-f', 'lavfi', '-t', String(secs), '-i', 'anullsrc=r=44100:cl=stereo');
      filters.push(`[${a}:a]${AUDIO_NORM}[a${i}]`);
    }
    labels.push(i);
  }
  const n = segments.length;
  const maps = [];
  if (audio) {
    filters.push(`${segments.map((_, i) => `[v${i}]`).join('')}concat=n=${n}:v=1:a=0[vout]`);
    const a = addInput('-i', audio);
    filters.push(`[${a}:a]${AUDIO_NORM},apad,atrim=0:${total.toFixed(3)}[aout]`);
  } else {
    filters.push(`${labels.map((i) => `[v${i}][a${i}]`).join('')}concat=n=${n}:v=1:a=1[vout][aout]`);
  }
  maps.push('-map', '[vout]', '-map', '[aout]');
  await ffmpeg([
    ...inputs,
    '-filter_complex', filters.join(';'),
    ...maps,
    '-c:v', 'libx264', '-preset', 'ultrafast', '-crf', String(crf), '-pix_fmt', 'yuv420p', '-r', String(fps),
    '-c:a', 'aac', '-b:a', '96k',
    '-t', total.toFixed(3),
    '-movflags', '+faststart',
    out,
  ], { signal, progress: progress ? (s) => progress(Math.min(1, s / total)) : undefined });
  await nonEmpty(out);
  return { seconds: total };
}
