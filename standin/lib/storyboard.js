// Storyboards as the stand-in studio reads them.
//
//   {"title": "Morning", "scenes": [{"text": "A fox wakes", "seconds": 2, "narration": "...", "image": "/abs/still.png"}]}
//
// Reading is tolerant: a bare array is a list of scenes, a scene may be a plain string, and
// "caption"/"prompt", "duration"/"duration_seconds", "voiceover" and "image_path" are read as
// their synonyms. A document of any other shape becomes one card with its title, or
// "Untitled storyboard".

import { clamp, ToolFailure } from './media.js';

export const MAX_SCENES = 12;
export const DEFAULT_SCENE_SECONDS = 2;
export const TITLE_SECONDS = 1.5;

const str = (v) => (typeof v === 'string' && v.trim() ? v.trim() : null);
const num = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : null);

/** Parses storyboard text; a text that is not JSON is the caller's mistake. */
export function parseStoryboardText(text) {
  try {
    return JSON.parse(text);
  } catch (err) {
    throw new ToolFailure(`storyboard_json is not valid JSON: ${err.message}`);
  }
}

/** {title, scenes: [{text, seconds, narration, image}]} from any JSON value. */
export function readStoryboard(doc) {
  let title = null;
  let rawScenes = [];
  if (Array.isArray(doc)) {
    rawScenes = doc;
  } else if (doc && typeof doc === 'object') {
    title = str(doc.title) ?? str(doc.name);
    rawScenes = [doc.scenes, doc.shots, doc.frames].find(Array.isArray) ?? [];
  } else if (typeof doc === 'string') {
    rawScenes = [doc];
  }
  const scenes = [];
  for (const raw of rawScenes.slice(0, MAX_SCENES)) {
    if (typeof raw === 'string') {
      scenes.push({ text: raw, seconds: DEFAULT_SCENE_SECONDS, narration: str(raw), image: null });
      continue;
    }
    if (!raw || typeof raw !== 'object') continue;
    const text = str(raw.text) ?? str(raw.caption) ?? str(raw.prompt) ?? str(raw.title) ?? '';
    const seconds = num(raw.seconds) ?? num(raw.duration) ?? num(raw.duration_seconds) ?? DEFAULT_SCENE_SECONDS;
    scenes.push({
      text,
      seconds: clamp(seconds, 0.5, 10),
      narration: str(raw.narration) ?? str(raw.voiceover) ?? str(text),
      image: str(raw.image) ?? str(raw.image_path),
    });
  }
  if (scenes.length === 0) {
    scenes.push({ text: title ?? 'Untitled storyboard', seconds: DEFAULT_SCENE_SECONDS, narration: title, image: null });
    return { title, scenes, titleCard: false };
  }
  return { title, scenes, titleCard: Boolean(title) };
}
