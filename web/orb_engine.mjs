// The engine's WebAssembly module and its C interface, synchronously: for
// node, for a worker and for the audio worklet, where nothing may wait. The
// page's thread uses orb.mjs, which hands the work to a worker.
import { wasmBase64 } from './orb_wasm.mjs';

export const SAMPLE_RATE = 48000;
export const CHANNELS = 2;
// The command line renders in batches of eight buffers of 256 frames, and its
// WAV file ends with the whole last batch: the frames after the end are silent.
export const BATCH_FRAMES = 2048;
const ENGINE_VERSION = 0x03060a0e;
// The largest data a WAV header can describe, as the command line limits it.
const MAX_WAV_DATA_BYTES = 0xffffffff - 36;

// The result codes a caller may want to tell apart (engine/orb.h has them all).
export const RESULT = Object.freeze({
  OK: 0,
  ERR_FAILURE: -1,
  ERR_OUT_OF_MEMORY: -3,
  ERR_FILE_READ: -25,
  ERR_UNRECOGNIZED_FORMAT: -15,
  ERR_FILE_FORMAT: -17,
  ERR_INVALID_STATE: -31,
});

/** A failure of the engine, with its result code, constant name and text. */
export class OrbError extends Error {
  constructor(code, name, text) {
    super(`${text} (${name})`);
    this.name = 'OrbError';
    this.code = code;
    this.codeName = name;
    this.text = text;
  }
}

// atob is missing in an audio worklet's scope, so the text is decoded here.
function decodeBase64(text) {
  const values = new Uint8Array(128);
  const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
  for (let i = 0; i < 64; ++i) values[alphabet.charCodeAt(i)] = i;
  let end = text.length;
  while (end > 0 && text[end - 1] === '=') --end;
  const bytes = new Uint8Array((end * 3) >> 2);
  let bits = 0;
  let count = 0;
  let at = 0;
  for (let i = 0; i < end; ++i) {
    bits = (bits << 6) | values[text.charCodeAt(i)];
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes[at++] = (bits >> count) & 0xff;
    }
  }
  return bytes;
}

let compiled = null;

/** The compiled module, compiled once; it may be posted to a worker or worklet. */
export function engineModule() {
  if (compiled === null) compiled = new WebAssembly.Module(decodeBase64(wasmBase64));
  return compiled;
}

/**
 * One instance of the module: its own memory, in which any number of players
 * live. Construction is synchronous.
 */
export class Engine {
  // `environment`: variables the engine may read, such as {ORB_SIMD: 'scalar'}
  // to measure voice-by-voice rendering against the vector lanes.
  constructor(module = engineModule(), environment = {}) {
    let memory = null;
    const strings = Object.entries(environment).map(([name, value]) => `${name}=${value}\0`);
    const size = strings.reduce((sum, s) => sum + s.length, 0);
    const imports = {
      env: { emscripten_notify_memory_growth() {} },
      wasi_snapshot_preview1: {
        environ_sizes_get(countAt, sizeAt) {
          const view = new DataView(memory.buffer);
          view.setUint32(countAt, strings.length, true);
          view.setUint32(sizeAt, size, true);
          return 0;
        },
        environ_get(pointersAt, textAt) {
          const view = new DataView(memory.buffer);
          strings.forEach((s, i) => {
            view.setUint32(pointersAt + 4 * i, textAt, true);
            for (let k = 0; k < s.length; ++k) view.setUint8(textAt++, s.charCodeAt(k));
          });
          return 0;
        },
      },
    };
    this.instance = new WebAssembly.Instance(module, imports);
    this.exports = this.instance.exports;
    memory = this.exports.memory;
    this.exports._initialize();
    if (this.exports.orb_version() !== ENGINE_VERSION) throw new Error('orb: the engine module is of another version');
  }

  get memory() { return this.exports.memory; }

  // The memory may grow at any allocation: views are made afresh each time.
  bytes() { return new Uint8Array(this.exports.memory.buffer); }

  cString(at) {
    const bytes = this.bytes();
    let text = '';
    for (let i = at; bytes[i] !== 0; ++i) text += String.fromCharCode(bytes[i]);
    return text;
  }

  error(code) {
    const e = this.exports;
    return new OrbError(code, this.cString(e.orb_result_name(code)), this.cString(e.orb_result_text(code)));
  }

  /** A player of one input (MIDI, RTTTL, OTA or WAV bytes); throws OrbError if refused. */
  open(bytes) {
    return new Player(this, bytes);
  }
}

/** One input on its own engine: renders the command line's frames. */
export class Player {
  constructor(engine, bytes, maxFrames = BATCH_FRAMES) {
    const e = engine.exports;
    this.engine = engine;
    const resultAt = e.malloc(4);
    this.handle = e.orb_player_new(resultAt);
    const created = new Int32Array(engine.memory.buffer, resultAt, 1)[0];
    e.free(resultAt);
    if (this.handle === 0) throw engine.error(created);
    this.maxFrames = maxFrames;
    this.framesAt = e.malloc(maxFrames * CHANNELS * 2);
    const input = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
    const inputAt = e.malloc(Math.max(input.length, 1));
    if (this.framesAt === 0 || inputAt === 0) {
      e.free(inputAt);
      this.free();
      throw engine.error(RESULT.ERR_OUT_OF_MEMORY);
    }
    engine.bytes().set(input, inputAt);
    const opened = e.orb_player_open_memory(this.handle, inputAt, input.length);
    e.free(inputAt);  // the player keeps its own copy
    if (opened !== RESULT.OK) {
      this.free();
      throw engine.error(opened);
    }
    /** The play length in milliseconds, as the command line prints it. */
    this.lengthMs = Number(e.orb_player_length_ms(this.handle));
  }

  /**
   * Renders up to `count` (at most maxFrames) frames; returns a view of them
   * in the engine's memory, valid until the next call: interleaved left and
   * right 16-bit samples. Empty once the input has ended; throws OrbError on
   * a failure.
   */
  render(count = this.maxFrames) {
    const n = this.engine.exports.orb_player_render(this.handle, this.framesAt, Math.min(count, this.maxFrames));
    if (n < 0) throw this.engine.error(n);
    return new Int16Array(this.engine.memory.buffer, this.framesAt, n * CHANNELS);
  }

  free() {
    const e = this.engine.exports;
    if (this.framesAt) e.free(this.framesAt);
    if (this.handle) e.orb_player_free(this.handle);
    this.framesAt = 0;
    this.handle = 0;
  }
}

function putHeader(view, dataBytes) {
  const text = (at, s) => { for (let i = 0; i < s.length; ++i) view.setUint8(at + i, s.charCodeAt(i)); };
  text(0, 'RIFF');
  view.setUint32(4, 36 + dataBytes, true);
  text(8, 'WAVEfmt ');
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);  // linear PCM
  view.setUint16(22, CHANNELS, true);
  view.setUint32(24, SAMPLE_RATE, true);
  view.setUint32(28, SAMPLE_RATE * CHANNELS * 2, true);
  view.setUint16(32, CHANNELS * 2, true);
  view.setUint16(34, 16, true);
  text(36, 'data');
  view.setUint32(40, dataBytes, true);
}

const littleEndian = new Uint8Array(new Uint16Array([1]).buffer)[0] === 1;

/**
 * Renders an input to the bytes of the WAV file the command line writes for
 * it: 16-bit stereo at 48000 Hz, in whole batches of 2048 frames. Returns
 * { wav, lengthMs, frames } (frames: the rendered ones, without the padding).
 */
export function renderWav(engine, bytes) {
  const player = engine.open(bytes);
  try {
    const batchBytes = BATCH_FRAMES * CHANNELS * 2;
    const batches = [];
    let frames = 0;
    for (;;) {
      const samples = player.render(BATCH_FRAMES);
      if (samples.length === 0) break;
      if ((batches.length + 1) * batchBytes > MAX_WAV_DATA_BYTES) throw engine.error(RESULT.ERR_FAILURE);
      // The batch's tail past the end stays zero: the command line's padding.
      const batch = new Uint8Array(batchBytes);
      if (littleEndian) batch.set(new Uint8Array(samples.buffer, samples.byteOffset, samples.byteLength));
      else {
        const view = new DataView(batch.buffer);
        samples.forEach((s, i) => view.setInt16(2 * i, s, true));
      }
      batches.push(batch);
      frames += samples.length / CHANNELS;
    }
    const wav = new Uint8Array(44 + batches.length * batchBytes);
    putHeader(new DataView(wav.buffer), batches.length * batchBytes);
    batches.forEach((batch, i) => wav.set(batch, 44 + i * batchBytes));
    return { wav, lengthMs: player.lengthMs, frames };
  } finally {
    player.free();
  }
}
