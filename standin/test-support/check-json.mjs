// check-json.mjs FILE EXPR...
// Reads one JSON document from FILE (the client's --json output) and evaluates each EXPR with
// `j` bound to it. Exits 0 when every EXPR is truthy; otherwise prints the first one that is not
// and exits 1. Helpers for the expressions:
//   exists(p)      p names a regular, non-empty file
//   dur(p)         the file's duration in seconds, by ffprobe
//   size(p)        [width, height] of its first video stream, by ffprobe
//   near(a, b, t)  |a - b| <= t (t defaults to 0.5)

import { readFileSync, statSync } from 'node:fs';
import { execFileSync } from 'node:child_process';

const [file, ...exprs] = process.argv.slice(2);
let j;
try {
  const text = readFileSync(file, 'utf8');
  const lines = text.split('\n').filter((l) => l.trim());
  if (lines.length !== 1) throw new Error(`expected one JSON line, got ${lines.length}`);
  j = JSON.parse(lines[0]);
} catch (err) {
  console.log(`  not one JSON document: ${err.message}`);
  process.exit(1);
}

const probe = (p) => JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-show_entries',
  'format=duration:stream=codec_type,width,height', '-of', 'json', p], { encoding: 'utf8' }));
const helpers = {
  exists: (p) => {
    try {
      const st = statSync(p);
      return st.isFile() && st.size > 0;
    } catch {
      return false;
    }
  },
  dur: (p) => Number.parseFloat(probe(p).format.duration),
  size: (p) => {
    const v = probe(p).streams.find((s) => s.codec_type === 'video');
    return v ? [v.width, v.height] : null;
  },
  near: (a, b, t = 0.5) => Math.abs(a - b) <= t,
};

for (const expr of exprs) {
  let value;
  try {
    value = new Function('j', ...Object.keys(helpers), `return (${expr});`)(j, ...Object.values(helpers));
  } catch (err) {
    value = false;
    console.log(`  ${expr}: ${err.message}`);
  }
  if (!value) {
    console.log(`  does not hold: ${expr}`);
    console.log(`  in: ${JSON.stringify(j).slice(0, 600)}`);
    process.exit(1);
  }
}
