// The player page in a real browser (the system's Chromium, headless): it
// loads without a console error; inputs chosen through the file input, and a
// pasted ring tone, come out of "Download WAV" with the native renderer's
// bytes; playing advances the position and pausing holds it; a seek lands
// within a buffer of its target; the title and lyric lines show as they
// play; a key of the on-screen keyboard sounds.
// Leaves a screenshot of the page, taken while the key is held.
//   node web/tests/browser.mjs NATIVE_ORB OUT_DIR
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, extname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';
import { lyricsFile } from './fixtures.mjs';

const web = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const repo = resolve(web, '..');
const [native, outDir] = process.argv.slice(2).map((p) => resolve(p));
const inputs = [
  join(repo, 'examples/test.mid'),
  join(repo, 'examples/tune.rtttl'),
  resolve(repo, '../shared/corpus/wav/python_pluck_pcm8.wav'),
];
mkdirSync(outDir, { recursive: true });
const scratch = mkdtempSync(join(tmpdir(), 'orb-browser-'));

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');
function nativeDigest(input) {
  const out = join(scratch, 'native.wav');
  const { status } = spawnSync(native, [`-o${out}`, input], { stdio: 'ignore' });
  if (status !== 0) throw new Error(`the native renderer failed on ${input}`);
  return sha256(readFileSync(out));
}

// The page's folder over HTTP, as any static server would serve it.
const types = { '.html': 'text/html', '.mjs': 'text/javascript', '.css': 'text/css' };
const server = createServer((request, response) => {
  const path = join(web, decodeURIComponent(new URL(request.url, 'http://x').pathname));
  if (!path.startsWith(web) || !existsSync(path) || path.includes('node_modules')) {
    response.writeHead(404).end();
    return;
  }
  response.writeHead(200, { 'content-type': types[extname(path)] ?? 'application/octet-stream' });
  response.end(readFileSync(path.endsWith('/') ? join(path, 'index.html') : path));
});
await new Promise((ready) => server.listen(0, '127.0.0.1', ready));
const url = `http://127.0.0.1:${server.address().port}/index.html`;

const browser = await puppeteer.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  userDataDir: join(scratch, 'profile'),
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'],
});
let failures = 0;
function check(ok, what) {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) ++failures;
}

try {
  const page = await browser.newPage();
  await page.setViewport({ width: 390, height: 760 });  // a phone's screen
  const consoleErrors = [];
  page.on('console', (message) => message.type() === 'error' && consoleErrors.push(message.text()));
  page.on('pageerror', (error) => consoleErrors.push(error.message));
  await page.goto(url, { waitUntil: 'load' });
  await page.waitForSelector('html[data-ready]', { timeout: 10000 });

  const downloads = join(scratch, 'downloads');
  mkdirSync(downloads);
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });

  // Opens an input by `open`, then saves it through "Download WAV"; the
  // saved file's SHA-256.
  async function downloadDigest(open) {
    for (const name of readdirSync(downloads)) rmSync(join(downloads, name));
    await page.evaluate(() => { document.getElementById('play').disabled = true; });
    await open();
    await page.waitForFunction(() => !document.getElementById('play').disabled, { timeout: 10000 });
    await page.click('#download');
    await page.waitForFunction(() => /bytes\.$/.test(document.getElementById('status').textContent), { timeout: 60000 });
    let saved = [];
    for (let i = 0; i < 100 && (saved = readdirSync(downloads).filter((n) => n.endsWith('.wav'))).length === 0; ++i) {
      await new Promise((r) => setTimeout(r, 100));
    }
    return saved.length === 1 ? sha256(readFileSync(join(downloads, saved[0]))) : 'none';
  }

  for (const input of inputs) {
    const digest = await downloadDigest(() => page.$('#file').then((file) => file.uploadFile(input)));
    check(digest === nativeDigest(input), `${input.split('/').pop()}: "Download WAV" gives the native renderer's bytes`);
  }
  const tune = readFileSync(inputs[1], 'latin1');
  const pasted = await downloadDigest(async () => {
    await page.$eval('#rtttl', (area, text) => { area.value = text; }, tune);
    await page.click('#use-text');
  });
  check(pasted === nativeDigest(inputs[1]), 'a pasted ring tone downloads with the native bytes of its file');

  // Playing: the example MIDI file, whose play length is 56 s.
  await page.$('#file').then((file) => file.uploadFile(inputs[0]));
  await page.waitForFunction(() => !document.getElementById('play').disabled);
  const position = () => page.$eval('#time', (time) => Number(time.dataset.position));
  await page.click('#play');
  await page.waitForFunction(() => document.getElementById('play').textContent === 'Pause', { timeout: 5000 });
  await new Promise((r) => setTimeout(r, 1500));
  const played = await position();
  check(played > 0.5, `playing advances the position (${played} s after 1.5 s)`);
  await page.click('#play');
  await page.waitForFunction(() => document.getElementById('play').textContent === 'Play', { timeout: 5000 });
  const paused = await position();
  await new Promise((r) => setTimeout(r, 700));
  const later = await position();
  check(paused === later && paused >= played, `pausing holds the position (${paused} s, then ${later} s)`);
  check(await page.$eval('#hint', (hint) => hint.hidden), 'the audio runs after the click: no hint');

  // Seeking through the seek bar, paused, then playing on from there. The
  // engine moves in buffers of 256 frames (5.3 ms): paused, the position
  // lands within one of them; playing on, it moves on from there.
  const BUFFER_S = 256 / 48000;
  const seekTo = (fraction) => page.$eval('#seek', (seek, value) => {
    seek.value = value;
    seek.dispatchEvent(new Event('input'));
    seek.dispatchEvent(new Event('change'));
  }, fraction);
  const lengthS = 56.435;
  await seekTo(30 / lengthS);
  await page.waitForFunction(() => Number(document.getElementById('time').dataset.position) > 25, { timeout: 5000 });
  const landed = await position();
  const target = Math.round(30 / lengthS * 1000) / 1000 * lengthS;
  check(Math.abs(landed - target) <= BUFFER_S + 0.001, `a seek to ${target.toFixed(3)} s lands at ${landed} s (one buffer: ${(BUFFER_S * 1000).toFixed(1)} ms)`);
  await page.click('#play');
  await new Promise((r) => setTimeout(r, 1000));
  const onFrom = await position();
  check(onFrom > landed + 0.3 && onFrom < landed + 3, `playing goes on from the seek (${onFrom} s a second later)`);
  // The tempo control: at 200 % the input's time runs about twice as fast.
  const setTempo = (percent) => page.$eval('#tempo', (tempo, value) => {
    tempo.value = value;
    tempo.dispatchEvent(new Event('input'));
  }, percent);
  await setTempo(200);
  const before = await position();
  await new Promise((r) => setTimeout(r, 1000));
  const faster = (await position() - before) / (onFrom - landed);
  check(faster > 1.5 && faster < 3, `tempo 200 % moves through the input ${faster.toFixed(2)} times as fast`);
  await setTempo(100);
  await page.click('#play');
  await page.waitForFunction(() => document.getElementById('play').textContent === 'Play', { timeout: 5000 });
  check(/Lantern Walk/.test(await page.$eval('#name', (name) => name.textContent)), 'the title shows');

  // A file with a title and karaoke lyrics: the lines show as they play.
  const karaoke = join(scratch, 'little-song.mid');
  writeFileSync(karaoke, lyricsFile());
  await page.$('#file').then((file) => file.uploadFile(karaoke));
  await page.waitForFunction(() => /Little Song/.test(document.getElementById('name').textContent), { timeout: 5000 });
  await page.click('#play');
  const lines = () => page.$eval('#lyrics', (box) => [...box.children].map((line) => line.textContent));
  await page.waitForFunction(() => /end/.test(document.getElementById('lyric-now').textContent), { timeout: 10000 })
    .catch(() => {});
  const shown = await lines();
  check(shown[0] === 'One ' && shown[1] === 'Zwölf café end', `the lyric lines show as they play (${JSON.stringify(shown)})`);
  await page.waitForFunction(() => document.getElementById('play').textContent === 'Play', { timeout: 10000 });

  // A live note from the on-screen keyboard: the worklet's output sounds.
  await page.waitForFunction(() => Number(document.getElementById('level').value) === 0, { timeout: 5000 });
  const key = await page.$('#keyboard [data-key="69"]');
  await key.scrollIntoView();
  const box = await key.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height - 8);
  await page.mouse.down();
  await page.waitForFunction(() => Number(document.getElementById('level').value) > 0.001, { timeout: 5000 })
    .then(() => check(true, 'a live note makes sound (the level the worklet reports rises)'),
      () => check(false, 'a live note makes sound (the level stayed at 0)'));
  const heard = await page.$eval('#level', (level) => Number(level.value));
  await page.screenshot({ path: join(outDir, 'page.png'), fullPage: true });
  await page.mouse.up();
  await page.waitForFunction(() => Number(document.getElementById('level').value) === 0, { timeout: 10000 })
    .then(() => check(true, `the note ends when the key is let go (the meter showed ${heard.toFixed(2)})`),
      () => check(false, 'the note ends when the key is let go'));

  check(consoleErrors.length === 0, `no console error${consoleErrors.length ? `: ${consoleErrors.join('; ')}` : ''}`);
} finally {
  await browser.close();
  server.close();
  rmSync(scratch, { recursive: true, force: true });
}
console.log(failures === 0 ? 'browser tests passed' : `${failures} browser tests failed`);
process.exitCode = failures === 0 ? 0 : 1;
