// The engine's stream controls through the module, in node: the synchronous
// Mixer and Stream layer, and the audio worklet's processor driven through
// its port as orb.mjs drives it in a page.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import { Engine, OrbError, RESULT, STREAM } from '../orb_engine.mjs';
import { workletProcessor } from './fake_worklet.mjs';
import { lyricsFile } from './fixtures.mjs';

const example = readFileSync(new URL('../../examples/test.mid', import.meta.url));
const tune = readFileSync(new URL('../../examples/tune.rtttl', import.meta.url));
const engine = new Engine();
const BUFFER_MS = 256 / 48;  // the engine's buffer: changes land on its boundaries

// Renders blocks of `frames` until `done()` or `limit` blocks; returns the blocks rendered.
function renderUntil(mixer, done, frames = 256, limit = 100000) {
  let blocks = 0;
  while (!done() && blocks < limit) {
    mixer.render(frames);
    ++blocks;
  }
  return blocks;
}

const peakOf = (samples) => samples.reduce((peak, s) => Math.max(peak, Math.abs(s)), 0);

// The worklet opens its inputs paused, so that they start when asked to.
test('a stream opened paused renders the player\'s frames once resumed, without its silent first buffer', () => {
  for (const input of [example, tune]) {
    const player = engine.open(input);
    assert.equal(peakOf(player.render(256)), 0);
    const mixer = engine.mixer();
    const stream = mixer.open(input);
    stream.pause();
    assert.equal(peakOf(mixer.render(1024)), 0);  // whole buffers: the resume lands on the next
    assert.equal(stream.positionMs, 0);
    stream.resume();
    for (let i = 0; i < 200; ++i) {
      const count = [128, 300, 1][i % 3];
      const expected = Buffer.from(player.render(count).slice().buffer);
      assert.ok(Buffer.from(mixer.render(count).slice().buffer).equals(expected), `block ${i}`);
    }
    player.free();
    mixer.free();
  }
});

test('seek lands on its target within one buffer and refuses what it cannot do', () => {
  const mixer = engine.mixer();
  const stream = mixer.open(example);
  mixer.render(2000);
  for (const target of [30000, 1000, 0, stream.lengthMs]) {
    stream.seek(target);
    mixer.render(128);
    const position = stream.positionMs;
    assert.ok(position >= target && position <= target + BUFFER_MS, `seek to ${target} played to ${position}`);
  }
  // A paused stream stays paused, and still seeks.
  stream.seek(10000);
  stream.pause();
  mixer.render(512);
  stream.seek(20000);
  mixer.render(512);
  assert.equal(stream.state, STREAM.PAUSED);
  assert.equal(stream.positionMs, 20000);
  for (const [target, code] of [[-1, RESULT.ERR_PARAMETER_RANGE], [stream.lengthMs + 1, RESULT.ERR_PARAMETER_RANGE]]) {
    assert.throws(() => stream.seek(target), (e) => e instanceof OrbError && e.code === code);
  }
  assert.throws(() => mixer.openLive().seek(0), (e) => e.code === RESULT.ERR_NOT_AVAILABLE);
  mixer.free();
});

test('a loop count plays the input that many more times; tempo scales its time', () => {
  const blocksToEnd = (setup) => {
    const mixer = engine.mixer();
    const stream = mixer.open(tune);
    setup(stream);
    const blocks = renderUntil(mixer, () => stream.state === STREAM.STOPPED);
    mixer.free();
    return blocks;
  };
  const once = blocksToEnd(() => {});
  const tuneMs = engine.mixer().open(tune).lengthMs;
  const cases = [
    ['loop 1', (s) => s.setLoop(1), 2],
    ['loop 2', (s) => s.setLoop(2), 3],
    ['tempo 200%', (s) => s.setTempo(200), 0.5],
    ['tempo 50%', (s) => s.setTempo(50), 2],
  ];
  for (const [name, setup, times] of cases) {
    // The last notes' release comes once, whatever the play before it took.
    const blocks = blocksToEnd(setup);
    const expected = once + (times - 1) * tuneMs / BUFFER_MS;
    assert.ok(Math.abs(blocks - expected) <= 0.05 * expected, `${name}: ${blocks} buffers, about ${expected} expected`);
  }
  // Without end: still playing long after three plays.
  const mixer = engine.mixer();
  const stream = mixer.open(tune);
  stream.setLoop(-1);
  renderUntil(mixer, () => false, 256, 4 * once);
  assert.equal(stream.state, STREAM.PLAYING);
  assert.throws(() => stream.setLoop(-2), (e) => e.code === RESULT.ERR_PARAMETER_RANGE);
  for (const percent of [9, 1001]) assert.throws(() => stream.setTempo(percent), (e) => e.code === RESULT.ERR_PARAMETER_RANGE);
  assert.throws(() => mixer.openLive().setTempo(150), (e) => e.code === RESULT.ERR_NOT_AVAILABLE);
  mixer.free();
});

test('the title, copyright and lyrics come with their times, as they play', () => {
  const mixer = engine.mixer();
  const stream = mixer.open(lyricsFile());
  assert.deepEqual(stream.metadata, { title: 'Little Song', author: '', copyright: '(c) nobody' });
  const texts = [];
  renderUntil(mixer, () => stream.state === STREAM.STOPPED, 128);
  for (let text; (text = stream.nextText()) !== null;) texts.push(text);
  assert.deepEqual(texts, [
    { timeMs: 0, type: 'lyric', text: 'One ' },
    { timeMs: 500, type: 'lyric', text: '/Zwölf ' },
    { timeMs: 1000, type: 'lyric', text: 'café ' },
    { timeMs: 1500, type: 'text', text: 'end' },
  ]);
  // A seek drops the lyrics before its target.
  stream.seek(800);
  renderUntil(mixer, () => stream.state === STREAM.STOPPED, 128);
  assert.deepEqual([stream.nextText()?.timeMs, stream.nextText()?.timeMs, stream.nextText()], [1000, 1500, null]);
  mixer.free();
});

test('live notes sound, stop and mix with an input; a full queue refuses whole', () => {
  const mixer = engine.mixer();
  const live = mixer.openLive();
  assert.equal(live.lengthMs, -1);
  assert.equal(peakOf(mixer.render(1024)), 0);
  assert.ok(live.programChange(0, 19) && live.noteOn(0, 60, 110));
  assert.ok(peakOf(mixer.render(1024)) > 100, 'a note on sounds');
  mixer.render(2048);
  assert.ok(peakOf(mixer.render(1024)) > 100, 'the note holds');
  assert.ok(live.noteOff(0, 60));
  renderUntil(mixer, () => false, 2048, 75);  // 3.2 s: the organ's release takes about 1.5 s
  assert.equal(peakOf(mixer.render(1024)), 0, 'a note off ends it');
  // Raw bytes with running status: two notes in one message stream.
  assert.ok(live.post([0x91, 64, 100, 67, 100]));
  assert.ok(peakOf(mixer.render(1024)) > 100);
  // The queue holds 4096 bytes: without a render to drain it, posts fill it
  // and then one is refused whole; a render makes room again.
  const chord = [0x92, 72, 90];
  let posted = 0;
  while (live.post(chord)) ++posted;
  assert.equal(posted, Math.floor(4096 / 3));
  mixer.render(256);
  assert.ok(live.post(chord));
  assert.throws(() => live.post(new Uint8Array(4097)), (e) => e.code === RESULT.ERR_PARAMETER_RANGE);
  assert.throws(() => mixer.open(example).post([0x90, 60, 100]), (e) => e.code === RESULT.ERR_NOT_AVAILABLE);
  // Four streams at most: the live one, the example and two more.
  mixer.open(tune);
  mixer.open(tune);
  assert.throws(() => mixer.open(tune), (e) => e.code === RESULT.ERR_TOO_MANY_STREAMS);
  mixer.free();
});

// The worklet's processor, in node: commands through its port, blocks of 128 frames.
test('the worklet plays, seeks, reports texts and ends, and live notes reach its output', async () => {
  const processor = await workletProcessor(48000);
  const outputs = [[new Float32Array(128), new Float32Array(128)]];
  const blocks = (n) => { for (let i = 0; i < n; ++i) processor.process([], outputs); };
  const taken = () => processor.messages.splice(0);
  const answer = (seq) => taken().find((m) => m.seq === seq);

  processor.send({ type: 'open', id: 1, seq: 1, bytes: lyricsFile() });
  assert.deepEqual(answer(1), { type: 'opened', id: 1, seq: 1, lengthMs: 1500,
    metadata: { title: 'Little Song', author: '', copyright: '(c) nobody' } });
  blocks(40);  // opened paused: nothing moves
  assert.equal(taken().filter((m) => m.type !== 'position').length, 0);

  processor.send({ type: 'play', id: 1, seq: 2 });
  blocks(300);  // 800 ms
  const played = taken();
  assert.ok(played.some((m) => m.type === 'done' && m.seq === 2));
  assert.deepEqual(played.filter((m) => m.type === 'text').map((m) => [m.timeMs, m.kind, m.text]),
    [[0, 'lyric', 'One '], [500, 'lyric', '/Zwölf ']]);
  const positions = played.filter((m) => m.type === 'position').map((m) => m.positionMs);
  assert.ok(positions.at(-1) > 700 && positions.every((p, i) => i === 0 || p >= positions[i - 1]), `${positions}`);

  processor.send({ type: 'seek', id: 1, seq: 3, ms: 1200 });
  blocks(2);
  const position = taken().filter((m) => m.type === 'position').at(-1).positionMs;
  assert.ok(position >= 1200 && position <= 1200 + BUFFER_MS, `seek to 1200 played to ${position}`);
  blocks(2000);
  const end = taken();
  assert.deepEqual(end.filter((m) => m.type === 'text').map((m) => m.timeMs), [1500]);
  assert.equal(end.filter((m) => m.type === 'ended').length, 1);

  // Refusals answer their command, and the stream plays on.
  for (const [seq, message, code] of [
    [4, { type: 'seek', id: 1, ms: 99999 }, RESULT.ERR_PARAMETER_RANGE],
    [5, { type: 'tempo', id: 1, percent: 5 }, RESULT.ERR_PARAMETER_RANGE],
    [6, { type: 'play', id: 7 }, RESULT.ERR_INVALID_STATE],
    [7, { type: 'open', id: 2, bytes: new Uint8Array([1, 2, 3, 4, 5]) }, RESULT.ERR_UNRECOGNIZED_FORMAT],
  ]) {
    processor.send({ ...message, seq });
    assert.equal(answer(seq)?.code, code, JSON.stringify(message));
  }
  // Live bytes for a stream that is not live: one error, and they are gone.
  processor.send({ type: 'midi', id: 1, bytes: new Uint8Array([0x90, 60, 100]) });
  blocks(20);
  assert.deepEqual(taken().filter((m) => m.type === 'error').map((m) => [m.id, m.code]), [[1, RESULT.ERR_NOT_AVAILABLE]]);
  // Play after the end starts again.
  processor.send({ type: 'play', id: 1, seq: 8 });
  blocks(10);
  assert.ok(taken().some((m) => m.type === 'text' && m.timeMs === 0));

  // A live note: the output sounds, and the level reports say so.
  processor.send({ type: 'pause', id: 1 });
  blocks(400);
  taken();
  processor.send({ type: 'live', id: 3, seq: 9 });
  assert.equal(answer(9)?.lengthMs, -1);
  processor.send({ type: 'midi', id: 3, bytes: new Uint8Array([0x90, 69, 120]) });
  blocks(16);
  const peaks = taken().filter((m) => m.type === 'level').map((m) => m.peak);
  assert.ok(Math.max(...peaks) > 0.005, `levels ${peaks}`);
  assert.ok(Math.max(...outputs[0][0].map(Math.abs)) > 0);
});

test('a disposed worklet releases its engine and ends', async () => {
  const processor = await workletProcessor(48000);
  const outputs = [[new Float32Array(128), new Float32Array(128)]];
  processor.send({ type: 'open', id: 1, bytes: example });
  processor.send({ type: 'play', id: 1 });
  assert.equal(processor.process([], outputs), true);
  processor.send({ type: 'dispose' });
  processor.send({ type: 'play', id: 1, seq: 1 });  // after the end, nothing answers
  assert.equal(processor.process([], outputs), false);
  assert.equal(processor.messages.filter((m) => m.seq === 1).length, 0);
});
