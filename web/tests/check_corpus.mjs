// Checks that `node web/cli.mjs` writes the native renderer's bytes for every
// input of a corpus, and refuses what it refuses.
//   node web/tests/check_corpus.mjs NATIVE_ORB [--every N] [--time] [DIR ...]
// --every N   only every Nth file (CI runs a sample)
// --time      instead of comparing, renders each file in this process and
//             natively, alternating, and prints node's CPU time against
//             native's (CPU time, since wall time on a shared machine also
//             counts the waits for a processor)
// The default DIR is ../shared/corpus beside the repository.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Engine, renderWav } from '../orb_engine.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);
const native = resolve(args.shift() ?? '');
let every = 1;
let time = false;
const dirs = [];
while (args.length > 0) {
  const arg = args.shift();
  if (arg === '--every') every = Number(args.shift());
  else if (arg === '--time') time = true;
  else dirs.push(arg);
}
if (dirs.length === 0) dirs.push(join(here, '../../../shared/corpus'));

function filesUnder(dir) {
  return readdirSync(dir).sort().flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return filesUnder(path);
    return /\.(md|tsv|sh)$/.test(name) ? [] : [path];
  });
}
// Only the input folders: the corpus's own notes and scripts are no inputs.
const files = dirs.flatMap(filesUnder).filter((_, i) => i % every === 0);

const scratch = mkdtempSync(join(tmpdir(), 'orb-web-'));
// The CPU seconds of the finished child processes, from /proc (in ticks of
// 10 ms, whose rounding evens out over many files).
function childSeconds() {
  const fields = readFileSync('/proc/self/stat', 'latin1').split(') ')[1].split(' ');
  return (Number(fields[13]) + Number(fields[14])) / 100;
}
const cpuSeconds = (before) => {
  const used = process.cpuUsage(before);
  return (used.user + used.system) / 1e6;
};

const run = (command, commandArgs) => {
  rmSync(join(scratch, 'out.wav'), { force: true });
  const before = childSeconds();
  const { status } = spawnSync(command, commandArgs, { stdio: 'ignore' });
  const seconds = childSeconds() - before;
  let wav = null;
  try {
    wav = readFileSync(join(scratch, 'out.wav'));
  } catch {}
  return { status, wav, seconds };
};

let failures = 0;
let rendered = 0;
let refused = 0;
let nativeSeconds = 0;
let nodeSeconds = 0;
const engine = new Engine();
for (const file of files) {
  const want = run(native, [`-o${join(scratch, 'out.wav')}`, file]);
  if (time) {
    if (want.status !== 0) continue;
    // Native first, then node, file by file: both meet the same load.
    nativeSeconds += want.seconds;
    const bytes = readFileSync(file);
    const before = process.cpuUsage();
    renderWav(engine, bytes);
    nodeSeconds += cpuSeconds(before);
    ++rendered;
    continue;
  }
  const got = run(process.execPath, [join(here, '../cli.mjs'), file, join(scratch, 'out.wav')]);
  let fault = null;
  if (want.status === 0) {
    if (got.status !== 0) fault = `node refused it (status ${got.status})`;
    else if (!got.wav.equals(want.wav)) fault = `different bytes (${got.wav.length} against ${want.wav.length})`;
    else ++rendered;
  } else if (got.status === 0) {
    fault = `node rendered what the native renderer refuses (status ${want.status})`;
  } else {
    ++refused;
  }
  if (fault !== null) {
    ++failures;
    console.log(`FAIL ${file}: ${fault}`);
  }
}
rmSync(scratch, { recursive: true, force: true });
if (time) {
  console.log(`${rendered} inputs rendered: CPU time in node ${nodeSeconds.toFixed(2)} s, native ` +
              `${nativeSeconds.toFixed(2)} s, ratio ${(nodeSeconds / nativeSeconds).toFixed(2)}`);
} else {
  console.log(`${files.length} inputs: ${rendered} rendered to the native bytes, ${refused} refused by both, ` +
              `${failures} failures`);
}
process.exitCode = failures === 0 && files.length > 0 ? 0 : 1;
