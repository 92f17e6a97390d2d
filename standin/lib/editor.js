// The editor's tools: timelines, clip edits, stitching, audio measuring and the engine check.

import { z } from 'zod';
import {
  canDrawText, clamp, engineFacts, ffmpeg, kindOf, nonEmpty, probe, renderSegments, textFilter, ToolFailure,
} from './media.js';
import { existingFile } from './store.js';
import { answer, tool } from './toolkit.js';
import { registerStitch } from './shared-tools.js';

const even = (v) => 2 * Math.round(v / 2);
const TITLE_SECONDS = 2;
const STILL_SECONDS = 3;

/** atempo takes factors from 0.5 to 2, so larger changes are chained. */
function atempo(speed) {
  const parts = [];
  let s = speed;
  while (s > 2) { parts.push('atempo=2'); s /= 2; }
  while (s < 0.5) { parts.push('atempo=0.5'); s /= 0.5; }
  parts.push(`atempo=${s.toFixed(5)}`);
  return parts.join(',');
}

const timelineClip = z.union([
  z.string(),
  z.object({
    path: z.string(),
    start: z.number().optional(),
    end: z.number().optional(),
    seconds: z.number().optional(),
    text: z.string().optional(),
  }).passthrough(),
]);

export function registerEditor(server, app) {
  const { store } = app;

  tool(server, app, 'render_video', {
    description: 'Render a timeline to an mp4. The arguments are the timeline: {"title"?, "clips": [{"path", "start"?, "end"?, '
      + '"seconds"?, "text"?}], "audio"?, "width", "height", "fps", "crf"}. Clip times are in seconds; a still is shown '
      + '"seconds" (default 3); a title becomes a 2-second opening card; "audio" replaces the sound track.',
    inputSchema: z.object({
      title: z.string().optional(),
      clips: z.array(timelineClip).optional(),
      audio: z.string().optional(),
      width: z.number().int(),
      height: z.number().int(),
      fps: z.number().int(),
      crf: z.number().int(),
    }).passthrough(),
  }, async (args, { sc, report, signal, newFile }) => {
    const clips = args.clips ?? [];
    if (clips.length === 0 && !args.title) throw new ToolFailure('the timeline has no clips (and no title)');
    const width = even(clamp(args.width, 16, 3840));
    const height = even(clamp(args.height, 16, 3840));
    const fps = clamp(args.fps, 1, 60);
    const crf = clamp(args.crf, 0, 51);
    const segments = [];
    if (args.title) segments.push({ kind: 'card', text: args.title, seconds: TITLE_SECONDS });
    for (const [i, raw] of clips.entries()) {
      const clip = typeof raw === 'string' ? { path: raw } : raw;
      const file = await existingFile(clip.path, `clip ${i + 1}`);
      if (kindOf(file) === 'audio') throw new ToolFailure(`clip ${i + 1} (${clip.path}) is audio; give it as "audio"`);
      const info = await probe(file, { signal });
      if (!info.hasVideo) throw new ToolFailure(`clip ${i + 1} (${clip.path}) has no picture`);
      if (kindOf(file) === 'image' || !info.duration) {
        segments.push({ kind: 'image', path: file, seconds: clamp(clip.seconds ?? STILL_SECONDS, 0.1, 60), text: clip.text });
        continue;
      }
      const start = clip.start ?? 0;
      const end = Math.min(clip.end ?? info.duration, info.duration);
      if (start < 0) throw new ToolFailure(`clip ${i + 1}: start ${start} is negative`);
      if (end <= start) throw new ToolFailure(`clip ${i + 1}: nothing between start ${start} s and end ${end} s (the clip lasts ${info.duration.toFixed(2)} s)`);
      segments.push({ kind: 'clip', path: file, start, seconds: end - start, hasAudio: info.hasAudio });
    }
    const audio = args.audio === undefined ? undefined : await existingFile(args.audio, 'audio file');
    await report(0.1, `rendering ${segments.length} segment(s)`);
    const out = await newFile('compositions', args.title ?? 'timeline', '.mp4');
    const { seconds } = await renderSegments(sc, segments, {
      width, height, fps, crf, audio, out, signal, progress: (f) => report(0.1 + 0.85 * f, 'encoding'),
    });
    return answer(`Rendered the timeline (${segments.length} segment(s), ${seconds.toFixed(1)} s, ${width}x${height}): ${out}`, {
      path: out, seconds: Number(seconds.toFixed(3)), width, height, fps, crf, segments: segments.length,
    });
  });

  tool(server, app, 'edit_video_clip', {
    description: 'Make an edited copy of a clip named by galleryId or filePath: trimmed (milliseconds), sped up or slowed down, '
      + 'with text overlays ({"text", "start"?, "end"? in seconds, "position"?: top|center|bottom, "size"?, "color"?}) '
      + 'and a label (prompt) along the bottom.',
    inputSchema: z.object({
      galleryId: z.string().optional(),
      filePath: z.string().optional(),
      trimStartMs: z.number().int().optional(),
      trimEndMs: z.number().int().optional(),
      speed: z.number().nullable().optional(),
      textOverlays: z.array(z.any()).optional(),
      prompt: z.string().optional(),
    }).strict(),
  }, async (args, { sc, report, signal, newFile }) => {
    if ((args.galleryId === undefined) === (args.filePath === undefined)) {
      throw new ToolFailure('give the clip as exactly one of galleryId and filePath');
    }
    const file = args.galleryId !== undefined ? await store.resolveGalleryId(args.galleryId) : await existingFile(args.filePath, 'clip');
    const info = await probe(file, { signal });
    if (!info.hasVideo || !info.duration || kindOf(file) === 'image') throw new ToolFailure(`${file} is not a video clip`);
    const startMs = args.trimStartMs ?? 0;
    if (startMs < 0) throw new ToolFailure(`trimStartMs ${startMs} is negative`);
    if (args.trimEndMs !== undefined && args.trimEndMs < 0) throw new ToolFailure(`trimEndMs ${args.trimEndMs} is negative`);
    const start = startMs / 1000;
    const end = Math.min(args.trimEndMs === undefined ? info.duration : args.trimEndMs / 1000, info.duration);
    if (end <= start) {
      throw new ToolFailure(`nothing left between ${start.toFixed(3)} s and ${end.toFixed(3)} s (the clip lasts ${info.duration.toFixed(3)} s)`);
    }
    let speed = args.speed ?? 1;
    if (!(speed > 0)) throw new ToolFailure(`speed must be a positive factor, not ${speed}`);
    speed = clamp(speed, 0.25, 4);
    const seconds = (end - start) / speed;
    const w = even(info.width ?? 640);
    const h = even(info.height ?? 360);
    const vf = [`scale=${w}:${h}`, `setpts=(PTS-STARTPTS)/${speed}`];
    const notes = [];
    const overlays = args.textOverlays ?? [];
    let drawn = 0;
    const drawtext = await canDrawText();
    if (drawtext) {
      for (const raw of overlays) {
        const o = typeof raw === 'string' ? { text: raw } : raw;
        if (!o || typeof o !== 'object' || typeof o.text !== 'string' || !o.text) continue;
        const num = (...keys) => keys.map((k) => o[k]).find((v) => typeof v === 'number' && Number.isFinite(v));
        let from = num('start', 'from');
        let to = num('end', 'to');
        if (from === undefined && num('startMs') !== undefined) from = num('startMs') / 1000;
        if (to === undefined && num('endMs') !== undefined) to = num('endMs') / 1000;
        const enable = from !== undefined || to !== undefined ? `between(t,${from ?? 0},${to ?? 1e6})` : undefined;
        const y = o.position === 'top' ? 'h/12' : o.position === 'center' ? '(h-text_h)/2' : 'h-text_h-h/5';
        const size = typeof o.size === 'number' ? clamp(Math.round(o.size), 8, 200) : undefined;
        const color = typeof o.color === 'string' && /^(#?[0-9a-fA-F]{6}|[a-z]+)$/.test(o.color) ? o.color.replace('#', '0x') : 'white';
        vf.push(await textFilter(sc, o.text, { width: w, height: h, y, size, color, enable }));
        drawn += 1;
      }
      if (args.prompt) vf.push(await textFilter(sc, args.prompt, { width: w, height: h, at: 'bottom', size: Math.max(10, Math.round(h / 16)) }));
    } else if (overlays.length || args.prompt) {
      notes.push('text could not be drawn here (ffmpeg has no drawtext or no font)');
    }
    if (overlays.length > drawn && drawtext) notes.push(`${overlays.length - drawn} overlay(s) without "text" skipped`);
    vf.push('format=yuv420p');
    const out = await newFile('edits', `${file.split('/').pop().replace(/\.[^.]*$/, '')}-edit`, '.mp4');
    const audio = info.hasAudio ? ['-af', `asetpts=PTS-STARTPTS,${atempo(speed)}`, '-c:a', 'aac', '-b:a', '96k'] : ['-an'];
    await ffmpeg([
      '-ss', start.toFixed(3), '-t', (end - start).toFixed(3), '-i', file,
      '-vf', vf.join(','), ...audio,
      '-c:v', 'libx264', '-preset', 'ultrafast', '-crf', '26',
      '-t', seconds.toFixed(3), '-movflags', '+faststart', out,
    ], { signal, progress: (s) => report(s / seconds, 'encoding') });
    await nonEmpty(out);
    const note = notes.length ? ` (${notes.join('; ')})` : '';
    return answer(`Edited clip (${seconds.toFixed(2)} s): ${out}${note}`, {
      path: out,
      seconds: Number(seconds.toFixed(3)),
      source: file,
      trim_start_ms: Math.round(start * 1000),
      trim_end_ms: Math.round(end * 1000),
      speed,
      overlays: drawn,
      label: args.prompt ?? null,
    });
  });

  registerStitch(server, app);

  tool(server, app, 'get_audio_duration', {
    description: 'How long an audio file (or the sound of a video) plays, in seconds.',
    inputSchema: z.object({ audioPath: z.string() }).strict(),
  }, async (args, { signal }) => {
    const file = await existingFile(args.audioPath, 'audio file');
    const info = await probe(file, { signal });
    if (!info.hasAudio) throw new ToolFailure(`${args.audioPath} has no audio stream`);
    if (info.duration === null) throw new ToolFailure(`the duration of ${args.audioPath} is unknown`);
    const seconds = Number(info.duration.toFixed(3));
    // No "path" member here: a person wants to see the duration, not the file's name again.
    return answer(`${info.duration.toFixed(2)} s`, { seconds, milliseconds: Math.round(info.duration * 1000), file });
  });

  tool(server, app, 'check_ffmpeg', {
    description: 'Report the media engine: the ffmpeg and ffprobe versions and whether text can be drawn.',
    inputSchema: z.object({}).strict(),
  }, async () => {
    // Found out once, before the server said "ready": this answer must not wait for ffmpeg.
    const { ffmpeg: ff, ffprobe: fp, drawtext } = await engineFacts();
    if (!ff) throw new ToolFailure('ffmpeg is not installed (apt-get install ffmpeg)');
    const line = ff.replace(/\s+Copyright.*$/, '');
    return answer(`${line}${drawtext ? '' : ' (no drawtext: cards are test patterns)'}${fp ? '' : ' (ffprobe missing)'}`, {
      ffmpeg: line, ffprobe: Boolean(fp), drawtext,
    });
  });
}
