// The studio's tools: generation, speech, storyboards, projects and the gallery.

import { z } from 'zod';
import { copyFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import {
  canDrawText, clamp, colorFor, ffmpeg, frameFor, nonEmpty, probe, renderSegments, speak, stopIfCancelled, textFilter,
  ToolFailure, wavSeconds, kindOf, hashOf,
} from './media.js';
import { existingFile } from './store.js';
import { parseStoryboardText, readStoryboard, TITLE_SECONDS } from './storyboard.js';
import { answer, tool } from './toolkit.js';
import { registerStitch } from './shared-tools.js';

const KINDS = ['image', 'video', 'audio'];
const DEFAULT_WPM = 175;

function secondsFor(requested, fallback, max = 30) {
  return clamp(requested ?? fallback, 1, max);
}

async function titleCardImage(sc, text, { width, height, out, signal }) {
  if (await canDrawText()) {
    const draw = await textFilter(sc, text, { width, height });
    await ffmpeg(['-f', 'lavfi', '-i', `color=c=${colorFor(text)}:s=${width}x${height}`, '-vf', draw, '-frames:v', '1', out], { signal });
  } else {
    await ffmpeg(['-f', 'lavfi', '-i', `testsrc2=s=${width}x${height}`, '-frames:v', '1', out], { signal });
  }
  await nonEmpty(out);
}

export function registerStudio(server, app) {
  const { store } = app;

  tool(server, app, 'generate_image_file', {
    description: 'Generate an image from a prompt. The stand-in draws a PNG title card with the prompt.',
    inputSchema: z.object({
      prompt: z.string(),
      model: z.string().optional(),
      aspect_ratio: z.string().optional(),
    }).strict(),
  }, async (args, { sc, signal, newFile }) => {
    const { width, height } = frameFor(args.aspect_ratio);
    const out = await newFile('images', args.prompt, '.png');
    await titleCardImage(sc, args.prompt || 'untitled', { width, height, out, signal });
    return answer(`Image ready (${width}x${height}): ${out}`, {
      path: out, type: 'image', width, height, prompt: args.prompt, model: args.model ?? 'standin-card', id: store.galleryId(out),
    });
  });

  tool(server, app, 'generate_video_file', {
    description: 'Generate a video clip from a prompt: an H.264 mp4 title card with a soft tone, duration_seconds long (default 4, 1 to 30).',
    inputSchema: z.object({
      prompt: z.string(),
      model: z.string().optional(),
      aspect_ratio: z.string().optional(),
      duration_seconds: z.number().int().optional(),
    }).strict(),
  }, async (args, { sc, report, signal, newFile }) => {
    const seconds = secondsFor(args.duration_seconds, 4);
    const { width, height } = frameFor(args.aspect_ratio, 480);
    const out = await newFile('videos', args.prompt, '.mp4');
    const fps = 24;
    const drawtext = await canDrawText();
    const src = drawtext
      ? `color=c=${colorFor(args.prompt)}:s=${width}x${height}:r=${fps}:d=${seconds}`
      : `testsrc2=s=${width}x${height}:r=${fps}:d=${seconds}`;
    const vf = ['hue=H=t*0.6'];
    if (drawtext) vf.push(await textFilter(sc, args.prompt || 'untitled', { width, height }));
    await ffmpeg([
      '-f', 'lavfi', '-i', src,
      '-f', 'lavfi', '-i', `sine=f=220:sample_rate=44100:d=${seconds}`,
      '-vf', vf.join(','), '-af', 'volume=0.15',
      '-c:v', 'libx264', '-preset', 'ultrafast', '-crf', '30', '-pix_fmt', 'yuv420p',
      '-c:a', 'aac', '-b:a', '64k', '-t', String(seconds), '-movflags', '+faststart', out,
    ], { signal, progress: (s) => report(s / seconds, 'encoding') });
    await nonEmpty(out);
    return answer(`Video ready (${seconds} s, ${width}x${height}): ${out}`, {
      path: out, type: 'video', seconds, width, height, prompt: args.prompt, model: args.model ?? 'standin-card', id: store.galleryId(out),
    });
  });

  tool(server, app, 'generate_music_file', {
    description: 'Generate music from a prompt: an m4a of simple tones, duration_seconds long (default 8, 1 to 30).',
    inputSchema: z.object({
      prompt: z.string(),
      model: z.string().optional(),
      duration_seconds: z.number().int().optional(),
    }).strict(),
  }, async (args, { report, signal, newFile }) => {
    const seconds = secondsFor(args.duration_seconds, 8);
    const base = [196, 220, 247, 262, 294][hashOf(args.prompt) % 5];
    const expr = `0.2*sin(2*PI*${base}*pow(2\\,floor(mod(t*4\\,4))*4/12)*t)+0.08*sin(2*PI*${base / 2}*t)`;
    const out = await newFile('music', args.prompt, '.m4a');
    await ffmpeg([
      '-f', 'lavfi', '-i', `aevalsrc=exprs=${expr}:s=44100:d=${seconds}`,
      '-c:a', 'aac', '-b:a', '96k', '-t', String(seconds), out,
    ], { signal, progress: (s) => report(s / seconds, 'encoding') });
    await nonEmpty(out);
    return answer(`Music ready (${seconds} s): ${out}`, {
      path: out, type: 'audio', seconds, prompt: args.prompt, model: args.model ?? 'standin-tones', id: store.galleryId(out),
    });
  });

  const ttsSchema = {
    text: z.string(),
    voice: z.string().optional(),
  };

  async function tts(args, { sc, signal, newFile }, local) {
    if (!args.text.trim()) throw new ToolFailure('text is empty: nothing to say');
    let wpm = DEFAULT_WPM;
    if (local && args.rate !== undefined && args.rate !== null) {
      if (!(args.rate > 0)) throw new ToolFailure(`rate must be a positive speed factor (1.0 is normal), not ${args.rate}`);
      wpm = clamp(DEFAULT_WPM * args.rate, 80, 500);
    }
    const out = await newFile('speech', args.text, '.wav');
    let voice = args.voice;
    let note = '';
    try {
      await speak(sc, args.text, out, { voice, wpm, signal });
    } catch (err) {
      if (!voice || !/voice/i.test(err.message)) throw err;
      // The cloud-style tool answers with its default voice; the local engine knows only its own.
      if (local) throw new ToolFailure(`voice '${voice}' is not installed here (espeak-ng --voices lists the voices)`);
      note = ` (voice '${voice}' is not available here; used the default voice)`;
      voice = undefined;
      await speak(sc, args.text, out, { wpm, signal });
    }
    await nonEmpty(out);
    const seconds = await wavSeconds(out);
    return answer(`Speech ready (${seconds?.toFixed(2) ?? '?'} s)${note}: ${out}`, {
      path: out, type: 'audio', seconds: seconds === null ? null : Number(seconds.toFixed(3)),
      voice: voice ?? 'default', engine: 'espeak-ng', words_per_minute: Math.round(wpm), id: store.galleryId(out),
    });
  }

  tool(server, app, 'text_to_speech', {
    description: 'Speak a text into a WAV file.',
    inputSchema: z.object(ttsSchema).strict(),
  }, (args, ctx) => tts(args, ctx, false));

  tool(server, app, 'text_to_speech_local', {
    description: 'Speak a text into a WAV file with the on-device engine. rate is a speed factor, 1.0 is normal; null means normal.',
    inputSchema: z.object({ ...ttsSchema, rate: z.number().nullable().optional() }).strict(),
  }, (args, ctx) => tts(args, ctx, true));

  /** Renders a storyboard document to `out`; narrated unless drafting. */
  async function renderBoard(doc, { out, draft, sc, report, signal }) {
    const board = readStoryboard(doc);
    const notes = [];
    const segments = [];
    const items = board.titleCard ? [{ text: board.title, seconds: TITLE_SECONDS, narration: board.title, image: null }, ...board.scenes] : board.scenes;
    for (const [i, scene] of items.entries()) {
      let seconds = scene.seconds;
      let narration;
      if (!draft && scene.narration) {
        narration = sc.file('.wav');
        await speak(sc, scene.narration, narration, { signal });
        const said = await wavSeconds(narration);
        if (said) seconds = clamp(Math.max(seconds, said + 0.2), 0.5, 12);
      }
      let image = null;
      if (scene.image) {
        try {
          image = await existingFile(scene.image, 'image');
          if (kindOf(image) !== 'image') throw new ToolFailure(`${scene.image} is not an image`);
        } catch (err) {
          notes.push(`scene ${i + 1}: ${err.message}, shown as a card`);
          image = null;
        }
      }
      segments.push(image
        ? { kind: 'image', path: image, seconds, text: scene.text, narration }
        : { kind: 'card', text: scene.text, seconds, narration });
      await report(0.05 + (0.3 * (i + 1)) / items.length, `prepared scene ${i + 1} of ${items.length}`);
    }
    const frame = draft ? { width: 320, height: 180, fps: 12 } : { width: 640, height: 360, fps: 24 };
    const { seconds } = await renderSegments(sc, segments, {
      ...frame, out, signal, crf: draft ? 34 : 28, progress: (f) => report(0.35 + 0.6 * f, 'encoding'),
    });
    return { board, seconds, notes, scenes: segments.length };
  }

  function boardAnswer(verb, out, r, extra) {
    const note = r.notes.length ? ` (${r.notes.join('; ')})` : '';
    return answer(`${verb} ${r.scenes} scene(s), ${r.seconds.toFixed(1)} s: ${out}${note}`, {
      path: out, type: 'video', seconds: Number(r.seconds.toFixed(3)), scenes: r.scenes, title: r.board.title, ...extra,
    });
  }

  tool(server, app, 'render_storyboard', {
    description: 'Render a storyboard to a narrated mp4. Give storyboard_json (JSON text: {"title", "scenes": [{"text", "seconds", '
      + '"narration", "image"}]}) or project_id (a saved project\'s id or name), not both.',
    inputSchema: z.object({
      storyboard_json: z.string().optional(),
      name: z.string().optional(),
      project_id: z.string().optional(),
    }).strict(),
  }, async (args, ctx) => {
    if ((args.storyboard_json === undefined) === (args.project_id === undefined)) {
      throw new ToolFailure('give exactly one of storyboard_json and project_id');
    }
    if (args.project_id !== undefined) {
      const project = await store.findProject(args.project_id);
      if (!project) throw new ToolFailure(`no project with id or name '${args.project_id}'`);
      const out = await ctx.newFile('renders', project.name, '.mp4');
      const r = await renderBoard(project.storyboard, { out, draft: false, ...ctx });
      stopIfCancelled(ctx.signal); // a cancelled render is not recorded
      project.last_render = out;
      project.last_render_at = new Date().toISOString();
      await store.writeProject(project);
      return boardAnswer(`Rendered project ${project.name} (${project.id}):`, out, r, { project_id: project.id, name: project.name });
    }
    const doc = parseStoryboardText(args.storyboard_json);
    const name = args.name ?? readStoryboard(doc).title ?? 'storyboard';
    const out = await ctx.newFile('renders', name, '.mp4');
    const r = await renderBoard(doc, { out, draft: false, ...ctx });
    return boardAnswer('Rendered', out, r, { name });
  });

  tool(server, app, 'draft_storyboard', {
    description: 'Draft a storyboard: a quick low-resolution silent preview mp4, with the storyboard as read saved beside it.',
    inputSchema: z.object({
      storyboard_json: z.string(),
      name: z.string().optional(),
    }).strict(),
  }, async (args, ctx) => {
    const doc = parseStoryboardText(args.storyboard_json);
    const board = readStoryboard(doc);
    const name = args.name ?? board.title ?? 'draft';
    const out = await ctx.newFile('drafts', name, '.mp4');
    const r = await renderBoard(doc, { out, draft: true, ...ctx });
    const storyboardPath = out.replace(/\.mp4$/, '.json');
    ctx.output(storyboardPath);
    await writeFile(storyboardPath, `${JSON.stringify({ title: board.title, scenes: board.scenes }, null, 2)}\n`);
    return boardAnswer('Drafted', out, r, { name, storyboard_path: storyboardPath });
  });

  tool(server, app, 'project_save', {
    description: 'Save a named project (upsert). With project_id the project of that id is replaced or created; '
      + 'without it, the project of that name is replaced, or a new one is made.',
    inputSchema: z.object({
      name: z.string(),
      storyboard_json: z.string(),
      project_id: z.string().optional(),
    }).strict(),
  }, async (args, { signal, output }) => {
    const name = args.name.trim();
    if (!name) throw new ToolFailure('project name is empty');
    const storyboard = parseStoryboardText(args.storyboard_json);
    if (args.project_id !== undefined && !/^[A-Za-z0-9][A-Za-z0-9._-]{0,63}$/.test(args.project_id)) {
      throw new ToolFailure(`project_id '${args.project_id}' must be 1 to 64 letters, digits, '.', '_' or '-'`);
    }
    const existing = args.project_id !== undefined
      ? (await store.projects()).find((p) => p.id === args.project_id)
      : await store.findProject(name).then((p) => (p && p.name === name ? p : null));
    const now = new Date().toISOString();
    const project = {
      id: existing?.id ?? args.project_id ?? store.newProjectId(),
      name,
      created: existing?.created ?? now,
      updated: now,
      last_render: existing?.last_render ?? null,
      last_render_at: existing?.last_render_at ?? null,
      storyboard,
    };
    // Past this point the save happens: a new project is the call's output (gone if the call is
    // cancelled), a replaced one is not put back.
    stopIfCancelled(signal);
    if (!existing) output(store.projectPath(project.id));
    const file = await store.writeProject(project);
    const action = existing ? 'updated' : 'created';
    return answer(`Project ${name} (${project.id}) ${action}: ${file}`, { id: project.id, name, path: file, action });
  });

  tool(server, app, 'project_list', {
    description: 'List the saved projects, newest first, with each one\'s last render.',
    inputSchema: z.object({}).strict(),
  }, async () => {
    const list = await store.projects();
    const projects = list.map((p) => ({ id: p.id, name: p.name, updated: p.updated, last_render: p.last_render ?? null }));
    const text = projects.length
      ? projects.map((p) => `${p.id}  ${p.name}  updated ${p.updated}  last render: ${p.last_render ?? 'never'}`).join('\n')
      : 'no saved projects';
    return answer(text, { projects });
  });

  tool(server, app, 'project_open', {
    description: 'Open a saved project (by id or name) in the studio\'s editor.',
    inputSchema: z.object({ id: z.string() }).strict(),
  }, async (args) => {
    const project = await store.findProject(args.id);
    if (!project) throw new ToolFailure(`no project with id or name '${args.id}'`);
    app.staged = project.id;
    return answer(`Project ${project.name} (${project.id}) is open in the studio: ${project.path}`, {
      id: project.id, name: project.name, path: project.path, staged: true,
    });
  });

  tool(server, app, 'list_gallery', {
    description: 'List the media in the gallery, newest first. type: image, video or audio. limit: at most that many (0 or less: all).',
    inputSchema: z.object({
      type: z.string().optional(),
      limit: z.number().int().optional(),
    }).strict(),
  }, async (args) => {
    if (args.type !== undefined && !KINDS.includes(args.type)) {
      throw new ToolFailure(`unknown media type '${args.type}' — image, video or audio`);
    }
    let items = await store.gallery();
    if (args.type) items = items.filter((it) => it.type === args.type);
    if (args.limit > 0) items = items.slice(0, args.limit);
    const text = items.length
      ? items.map((it) => `${it.type}  ${it.id}  ${it.path}`).join('\n')
      : `the gallery has no ${args.type ?? 'media'} yet`;
    return answer(text, { items, count: items.length });
  });

  tool(server, app, 'import_media', {
    description: 'Copy files into the gallery (OUT/imported). Relative paths are taken from the studio\'s working folder.',
    inputSchema: z.object({
      paths: z.array(z.string()).min(1),
      type: z.string().optional(),
      note: z.string().optional(),
    }).strict(),
  }, async (args, { signal, newFile }) => {
    if (args.type !== undefined && !KINDS.includes(args.type)) {
      throw new ToolFailure(`unknown media type '${args.type}' — image, video or audio`);
    }
    const sources = [];
    for (const name of args.paths) sources.push(await existingFile(name));
    const items = [];
    for (const source of sources) {
      let type = kindOf(source);
      if (!type) {
        const info = await probe(source, { signal }).catch(() => null);
        type = info?.hasVideo ? 'video' : info?.hasAudio ? 'audio' : null;
      }
      if (!type) throw new ToolFailure(`${source} is not an image, video or audio file`);
      const ext = path.extname(source).toLowerCase() || ({ image: '.png', video: '.mp4', audio: '.wav' })[type];
      stopIfCancelled(signal);
      const dest = await newFile('imported', path.basename(source, path.extname(source)), ext);
      await copyFile(source, dest);
      items.push({ source, path: dest, id: store.galleryId(dest), type: args.type ?? type });
    }
    const structured = { items, paths: items.map((it) => it.path) };
    if (items.length === 1) structured.path = items[0].path;
    if (args.note !== undefined) structured.note = args.note;
    return answer(items.map((it) => it.path).join('\n'), structured);
  });

  registerStitch(server, app);
}
