// Tools that both applications offer.

import { z } from 'zod';
import path from 'node:path';
import { clamp, kindOf, probe, renderSegments, ToolFailure, IMAGE_EXT } from './media.js';
import { existingFile } from './store.js';
import { answer, tool } from './toolkit.js';

const IMAGE_CODECS = new Set(['png', 'mjpeg', 'webp', 'bmp', 'gif', 'tiff']);

const even = (v) => 2 * Math.round(v / 2);

/** Turns a list of media files into segments: stills shown `seconds` each, clips in full. */
export async function segmentsFor(paths, seconds, signal) {
  const segments = [];
  for (const name of paths) {
    const file = await existingFile(name, 'image or clip');
    const byName = kindOf(file);
    if (byName === 'audio') throw new ToolFailure(`${name} is an audio file; give it as audio_path`);
    const info = await probe(file, { signal });
    if (!info.hasVideo) throw new ToolFailure(`${name} has no picture: not an image or a video clip`);
    const still = IMAGE_EXT.has(path.extname(file).toLowerCase()) || IMAGE_CODECS.has(info.videoCodec) || !info.duration;
    if (still) {
      segments.push({ kind: 'image', path: file, seconds });
    } else {
      segments.push({ kind: 'clip', path: file, start: 0, seconds: clamp(info.duration, 0.1, 120), hasAudio: info.hasAudio });
    }
  }
  return segments;
}

export function registerStitch(server, app) {
  tool(server, app, 'stitch_video', {
    description: 'Join stills and clips, in order, into one mp4. Stills are shown seconds_per_image seconds each '
      + '(default 3); clips play in full. audio_path replaces the sound track. Frame size defaults to 640x360, fps to 30.',
    inputSchema: z.object({
      image_paths: z.array(z.string()).min(1),
      audio_path: z.string().optional(),
      seconds_per_image: z.number().int().optional(),
      width: z.number().int().optional(),
      height: z.number().int().optional(),
      fps: z.number().int().optional(),
    }).strict(),
  }, async (args, { report, sc, signal, newFile }) => {
    const seconds = clamp(args.seconds_per_image ?? 3, 1, 30);
    const width = even(clamp(args.width ?? 640, 16, 3840));
    const height = even(clamp(args.height ?? 360, 16, 3840));
    const fps = clamp(args.fps ?? 30, 1, 60);
    const segments = await segmentsFor(args.image_paths, seconds, signal);
    let audio;
    if (args.audio_path !== undefined) {
      audio = await existingFile(args.audio_path, 'audio file');
      if (!(await probe(audio, { signal })).hasAudio) throw new ToolFailure(`${args.audio_path} has no sound`);
    }
    await report(0.1, `joining ${segments.length} pieces`);
    const out = await newFile('stitched', `stitch-${segments.length}`, '.mp4');
    const { seconds: total } = await renderSegments(sc, segments, {
      width, height, fps, audio, out, signal, progress: (f) => report(0.1 + 0.85 * f, 'encoding'),
    });
    const stills = segments.filter((s) => s.kind === 'image').length;
    return answer(`Stitched ${stills} still(s) and ${segments.length - stills} clip(s) into ${total.toFixed(1)} s of video: ${out}`, {
      path: out,
      seconds: Number(total.toFixed(3)),
      width,
      height,
      fps,
      pieces: segments.length,
      audio_path: audio ?? null,
    });
  });
}
