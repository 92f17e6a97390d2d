// The output folder: where made media, imported files and saved projects live.
//
//   OUT/images  videos  music  speech  renders  drafts  stitched  compositions  edits  imported
//   OUT/projects/<id>.json
//
// A gallery id is a file's path relative to OUT, with forward slashes ("videos/waves-3f2a1c.mp4").

import { mkdir, readdir, stat, readFile, writeFile, rename, access } from 'node:fs/promises';
import { randomBytes } from 'node:crypto';
import path from 'node:path';
import { kindOf, ToolFailure } from './media.js';

export function slug(text, max = 32) {
  const s = String(text ?? '')
    .normalize('NFKD')
    .replace(/[\u0300-\u036f]/g, '')
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-+|-+$/g, '')
    .slice(0, max)
    .replace(/-+$/, '');
  return s || 'untitled';
}

export class Store {
  constructor(root) {
    this.root = path.resolve(root);
  }

  async init() {
    await mkdir(path.join(this.root, 'projects'), { recursive: true });
  }

  /** A new, unused absolute file name in OUT/<folder>, named after `label`. */
  async newFile(folder, label, ext) {
    const dir = path.join(this.root, folder);
    await mkdir(dir, { recursive: true });
    return path.join(dir, `${slug(label)}-${randomBytes(3).toString('hex')}${ext}`);
  }

  galleryId(file) {
    return path.relative(this.root, file).split(path.sep).join('/');
  }

  /** All media files in the output folder, newest first. */
  async gallery() {
    const items = [];
    const walk = async (dir, depth) => {
      let entries;
      try {
        entries = await readdir(dir, { withFileTypes: true });
      } catch {
        return;
      }
      for (const e of entries) {
        if (e.name.startsWith('.')) continue;
        const full = path.join(dir, e.name);
        if (e.isDirectory()) {
          if (depth === 0 && e.name === 'projects') continue;
          if (depth < 3) await walk(full, depth + 1);
        } else if (e.isFile()) {
          const type = kindOf(e.name);
          if (!type) continue;
          const st = await stat(full).catch(() => null);
          if (!st || st.size === 0) continue;
          items.push({ id: this.galleryId(full), type, path: full, bytes: st.size, modified: st.mtime.toISOString(), mtime: st.mtimeMs });
        }
      }
    };
    await walk(this.root, 0);
    items.sort((a, b) => b.mtime - a.mtime || a.id.localeCompare(b.id));
    return items.map(({ mtime, ...rest }) => rest);
  }

  /** The absolute path of a gallery item, found by id, by file name, or by file name without extension. */
  async resolveGalleryId(id) {
    const items = await this.gallery();
    const hit = items.find((it) => it.id === id)
      ?? items.find((it) => path.basename(it.path) === id)
      ?? items.find((it) => path.basename(it.path, path.extname(it.path)) === id);
    if (!hit) throw new ToolFailure(`no gallery item with id '${id}' (list_gallery shows the ids)`);
    return hit.path;
  }

  projectPath(id) {
    return path.join(this.root, 'projects', `${id}.json`);
  }

  async projects() {
    const dir = path.join(this.root, 'projects');
    const names = (await readdir(dir).catch(() => [])).filter((n) => n.endsWith('.json') && !n.startsWith('.'));
    const list = [];
    for (const name of names) {
      try {
        const p = JSON.parse(await readFile(path.join(dir, name), 'utf8'));
        if (p && typeof p.id === 'string') list.push({ ...p, path: path.join(dir, name) });
      } catch {
        // a broken project file is skipped, not fatal
      }
    }
    list.sort((a, b) => String(b.updated).localeCompare(String(a.updated)) || a.id.localeCompare(b.id));
    return list;
  }

  /** A project by id, else by name (the newest of that name). */
  async findProject(idOrName) {
    const list = await this.projects();
    return list.find((p) => p.id === idOrName) ?? list.find((p) => p.name === idOrName) ?? null;
  }

  async writeProject(project) {
    const { path: _ignored, ...data } = project;
    const file = this.projectPath(project.id);
    const tmp = `${file}.${randomBytes(3).toString('hex')}.tmp`;
    await writeFile(tmp, `${JSON.stringify(data, null, 2)}\n`);
    await rename(tmp, file);
    return file;
  }

  newProjectId() {
    return `p-${randomBytes(4).toString('hex')}`;
  }
}

/** An absolute path for a file the caller names; relative names are taken from the stand-in's folder. */
export async function existingFile(name, what = 'file') {
  const full = path.resolve(name);
  try {
    await access(full);
    const st = await stat(full);
    if (!st.isFile()) throw new ToolFailure(`${what} ${name} is not a file`);
    if (st.size === 0) throw new ToolFailure(`${what} ${name} is empty`);
  } catch (err) {
    if (err instanceof ToolFailure) throw err;
    const where = path.isAbsolute(name) ? '' : ` (relative paths are taken from ${process.cwd()})`;
    throw new ToolFailure(`no such ${what}: ${name}${where}`);
  }
  return full;
}
