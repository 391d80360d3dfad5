// The JavaScript layers over the engine module, in node: refusals become
// OrbErrors, the WAV file has the command line's layout, and frames come out
// the same whatever the counts they are asked for in. (That the bytes equal
// the native renderer's is checked by check_corpus.mjs and browser.mjs.)
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import { Engine, OrbError, RESULT, renderWav } from '../orb_engine.mjs';
import { render } from '../orb.mjs';

const example = readFileSync(new URL('../../examples/test.mid', import.meta.url));
const tune = readFileSync(new URL('../../examples/tune.rtttl', import.meta.url));
const engine = new Engine();

test('inputs the engine refuses throw OrbError with its code', async (t) => {
  const cases = [
    ['empty', new Uint8Array(0), RESULT.ERR_FILE_READ],
    ['too short to recognise', new Uint8Array([0x4d, 0x54]), 3],
    ['not a known format', new TextEncoder().encode('hello, this is no tune at all'), RESULT.ERR_UNRECOGNIZED_FORMAT],
    ['a MIDI header with a cut track', example.subarray(0, 30), null],
  ];
  for (const [name, bytes, code] of cases) {
    await t.test(name, () => {
      assert.throws(() => renderWav(engine, bytes), (e) => {
        assert.ok(e instanceof OrbError);
        if (code !== null) assert.equal(e.code, code);
        assert.match(e.codeName, /^(ERR|RESULT)_/);
        assert.ok(e.text.length > 0);
        return true;
      });
    });
  }
  // The engine stays usable after its refusals.
  assert.ok(renderWav(engine, tune).frames > 0);
});

test('the WAV file has the command line header and whole batches of 2048 frames', () => {
  for (const input of [example, tune]) {
    const { wav, lengthMs, frames } = renderWav(engine, input);
    const view = new DataView(wav.buffer, wav.byteOffset, wav.byteLength);
    const text = (at) => String.fromCharCode(...wav.subarray(at, at + 4));
    assert.equal(text(0) + text(8) + text(12) + text(36), 'RIFFWAVEfmt data');
    assert.deepEqual([view.getUint16(20, true), view.getUint16(22, true), view.getUint32(24, true),
      view.getUint32(28, true), view.getUint16(32, true), view.getUint16(34, true)], [1, 2, 48000, 192000, 4, 16]);
    const dataBytes = view.getUint32(40, true);
    assert.equal(view.getUint32(4, true), 36 + dataBytes);
    assert.equal(wav.length, 44 + dataBytes);
    assert.equal(dataBytes % 8192, 0);
    // The padding is the rest of the last batch, and silent.
    assert.ok(frames * 4 <= dataBytes && dataBytes < frames * 4 + 8192);
    assert.ok(wav.subarray(44 + frames * 4).every((b) => b === 0));
    // The frames run on past the play length while the last notes die away.
    assert.ok(frames >= lengthMs * 48);
  }
});

test('frames are the same in any counts', () => {
  const whole = renderWav(engine, tune);
  const player = engine.open(tune);
  const counts = [1, 127, 128, 255, 256, 257, 2048, 5000];
  const parts = [];
  for (let i = 0; ; ++i) {
    const samples = player.render(counts[i % counts.length]);
    if (samples.length === 0) break;
    parts.push(new Uint8Array(samples.buffer.slice(samples.byteOffset, samples.byteOffset + samples.byteLength)));
  }
  player.free();
  const joined = Buffer.concat(parts);
  assert.equal(joined.length, whole.frames * 4);
  assert.ok(joined.equals(whole.wav.subarray(44, 44 + joined.length)));
});

test('render() gives renderWav\'s bytes and rejects what it refuses', async () => {
  const { wav, lengthMs } = await render(tune);
  const direct = renderWav(new Engine(), tune);
  assert.equal(lengthMs, direct.lengthMs);
  assert.ok(Buffer.from(wav).equals(Buffer.from(direct.wav)));
  await assert.rejects(render(new Uint8Array(0)), OrbError);
});
